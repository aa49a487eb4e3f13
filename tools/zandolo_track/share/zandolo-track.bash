# bash completion for zandolo-track: its commands, their options, track and picture files.
# Plain bash: it needs none of the bash-completion package's helpers.

# _zandolo_track_files WORD EXTENSION...: folders, and files ending in one of the extensions.
_zandolo_track_files() {
  local word=$1 name extension
  shift
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY+=($(compgen -d -- "$word"))
  for name in $(compgen -f -- "$word"); do
    [[ -d $name ]] && continue
    for extension in "$@"; do
      if [[ $name == *."$extension" ]]; then
        COMPREPLY+=("$name")
        break
      fi
    done
  done
}

_zandolo_track() {
  local word=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W 'info dump render convert thumbnail help --help --version' -- "$word"))
    return
  fi
  case ${COMP_WORDS[1]} in
    info | dump)
      _zandolo_track_files "$word" trk json
      ;;
    render)
      case $previous in
        -o)
          _zandolo_track_files "$word" png
          return
          ;;
        --size | --center | --zoom | --repeat) return ;;  # a number: nothing to offer
      esac
      if [[ $word == -* ]]; then
        COMPREPLY=($(compgen -W '-o --size --center --zoom --fit --hairlines --repeat' -- "$word"))
      else
        _zandolo_track_files "$word" trk json
      fi
      ;;
    convert)
      if [[ $word == -* ]]; then
        COMPREPLY=($(compgen -W '--force --compact' -- "$word"))
      else
        _zandolo_track_files "$word" trk json
      fi
      ;;
    thumbnail)
      case $COMP_CWORD in  # IN OUT.png SIZE
        2) _zandolo_track_files "$word" trk json ;;
        3) _zandolo_track_files "$word" png ;;
        4) COMPREPLY=($(compgen -W '128 256 512 1024' -- "$word")) ;;
      esac
      ;;
  esac
}
complete -F _zandolo_track zandolo-track
