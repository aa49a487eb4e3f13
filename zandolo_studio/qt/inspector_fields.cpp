/*
 * Shows the selection and the track's texts in a form and turns what is typed there into signals;
 * the track itself is not changed here. The show_ methods fill the widgets and remember what they
 * showed in line_, shown_texts_ and offset_shown_. The _done handlers read the widgets back,
 * compare them with those remembered values and emit only on a difference. While show_line and
 * show_texts write, filling_ is set, so that signals caused by the filling are not taken for
 * edits.
 */
#include "inspector_fields.hpp"

#include <QCheckBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>
#include <cmath>

#include "zandolo/studio/application_view.hpp"

using namespace Qt::StringLiterals;

namespace zandolo::studio {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

/// A value typed back exactly as it is kept: the shortest text that reads as the same double.
QString exact(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

QString point(canvas::Point p) { return text(decimal(p.x)) + u", "_s + text(decimal(p.y)); }

QString kind_name(canvas::LineKind kind) {
  switch (kind) {
    case canvas::LineKind::Standard:
      return u"Standard"_s;
    case canvas::LineKind::Acceleration:
      return u"Acceleration"_s;
    case canvas::LineKind::Scenery:
      return u"Scenery"_s;
  }
  // Reached only by a value outside the three named kinds; the name is then empty.
  return {};
}

// Longer texts are shown, not edited.
constexpr std::size_t editable_bytes = 4096;

// An emptied field becomes "no value" rather than an empty string, so clearing a title is sent on
// as nullopt.
std::optional<std::string> optional_text(const QLineEdit* field) {
  if (field->text().isEmpty()) return std::nullopt;
  return field->text().toStdString();
}

/// A number as C reads it, whatever the desktop's language: "1.5", "-2e3".
std::optional<double> parse_number(const QString& typed) {
  bool ok = false;
  const double value = QLocale::c().toDouble(typed.trimmed(), &ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

InspectorFields::InspectorFields(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);

  // Bold headings rather than boxes: the panel is one box already.
  const auto heading = [this](const QString& title) {
    auto* label = new QLabel(title, this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
  };
  column->addWidget(heading(u"Selection"_s));
  auto* selection = new QVBoxLayout;
  summary_ = new QLabel(this);
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  selection->addWidget(summary_);
  solid_fields_ = new QWidget(this);
  auto* solid = new QFormLayout(solid_fields_);
  solid->setContentsMargins(0, 0, 0, 0);
  multiplier_ = new QLineEdit(solid_fields_);
  flipped_ = new QCheckBox(solid_fields_);
  left_ = new QCheckBox(solid_fields_);
  right_ = new QCheckBox(solid_fields_);
  solid->addRow(u"Multiplier"_s, multiplier_);
  solid->addRow(u"Flipped"_s, flipped_);
  solid->addRow(u"Left extension"_s, left_);
  solid->addRow(u"Right extension"_s, right_);
  selection->addWidget(solid_fields_);
  column->addLayout(selection);

  column->addWidget(heading(u"Track"_s));
  auto* form = new QFormLayout;
  title_ = new QLineEdit(this);
  artist_ = new QLineEdit(this);
  description_ = new QLineEdit(this);
  song_ = new QLineEdit(this);
  offset_ = new QLineEdit(this);
  form->addRow(u"Title"_s, title_);
  form->addRow(u"Artist"_s, artist_);
  form->addRow(u"Description"_s, description_);
  form->addRow(u"Song"_s, song_);
  form->addRow(u"Song offset"_s, offset_);
  column->addLayout(form);

  // The four text fields share one handler, which finds out from the pointer which text was
  // edited.
  for (QLineEdit* field : {title_, artist_, description_, song_})
    connect(field, &QLineEdit::editingFinished, this, [this, field] { text_field_done(field); });
  connect(offset_, &QLineEdit::editingFinished, this, &InspectorFields::offset_field_done);
  connect(multiplier_, &QLineEdit::editingFinished, this, &InspectorFields::line_field_done);
  // toggled also fires when setChecked changes a box from code, not only on a click, which is why
  // show_line needs filling_.
  for (QCheckBox* box : {flipped_, left_, right_})
    connect(box, &QCheckBox::toggled, this, &InspectorFields::line_field_done);
  show_nothing_selected();
}

void InspectorFields::show_nothing_selected() {
  // Cleared before the fields are hidden: hiding a multiplier field that has the focus can end its
  // editing, and line_field_done then finds no line and returns.
  line_.reset();
  summary_->setText(u"No line selected"_s);
  solid_fields_->hide();
}

void InspectorFields::show_line(const ShownLineFields& line) {
  line_ = line;
  const double length = std::hypot(line.b.x - line.a.x, line.b.y - line.a.y);
  summary_->setText(u"%1 line\nFrom %2\nTo %3\nLength %4"_s.arg(
      kind_name(line.kind), point(line.a), point(line.b), text(decimal(length))));
  const bool solid = line.kind != canvas::LineKind::Scenery;
  solid_fields_->setVisible(solid);
  if (!solid) return;
  // Without this, the first box that changes would run line_field_done while the other boxes still
  // hold the previous line's values, and that mixture would be emitted as an edit.
  filling_ = true;
  // A field with the focus keeps its text, so a refresh does not overwrite a half-typed number.
  if (!multiplier_->hasFocus()) multiplier_->setText(exact(line.multiplier));
  flipped_->setChecked(line.flipped);
  left_->setChecked(line.left_extended);
  right_->setChecked(line.right_extended);
  filling_ = false;
}

void InspectorFields::show_lines(const ShownSelection& lines) {
  line_.reset();
  const std::size_t all = lines.standard + lines.acceleration + lines.scenery;
  QString shown = text(canvas::group_digits(all)) + u" lines selected\n"_s;
  shown += u"Standard %1, acceleration %2, scenery %3"_s.arg(
      text(canvas::group_digits(lines.standard)), text(canvas::group_digits(lines.acceleration)),
      text(canvas::group_digits(lines.scenery)));
  if (lines.bounds) {
    shown += u"\nBounds %1 to %2"_s.arg(point({lines.bounds->min_x, lines.bounds->min_y}),
                                        point({lines.bounds->max_x, lines.bounds->max_y}));
  }
  summary_->setText(shown);
  solid_fields_->hide();
}

void InspectorFields::show_texts(const format_core::Track& track) {
  filling_ = true;
  // The order must match fields and which in text_field_done, since shown_texts_ is indexed by the
  // same position in both.
  const std::pair<QLineEdit*, const std::optional<std::string>*> rows[] = {
      {title_, &track.title},
      {artist_, &track.artist},
      {description_, &track.description},
      {song_, &track.audio_filename},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    QLineEdit* field = rows[i].first;
    const std::optional<std::string>& value = *rows[i].second;
    if (field->hasFocus()) continue;  // the person is typing there
    // A text far longer than anyone types is shown cut and left alone: laying it out in a field
    // would stall the window, and an edit of the cut copy would lose the rest.
    const bool editable = !value || value->size() <= editable_bytes;
    // A missing value counts as editable, so a text can be added. The limit counts UTF-8 bytes,
    // not characters: 4096 bytes can still be edited, 4097 cannot.
    field->setReadOnly(!editable);
    field->setToolTip(editable ? QString() : u"Too long to edit here"_s);
    shown_texts_[i] = !value     ? QString()
                      : editable ? text(*value)
                                 : text(visible_text(*value, shown_characters));
    field->setText(shown_texts_[i]);
    // setText leaves the cursor at the end, which would scroll a long text to its tail; this shows
    // its beginning.
    field->setCursorPosition(0);
  }
  // Updated even when the field has the focus and keeps its typed text, so offset_field_done
  // compares with the track's latest offset.
  offset_shown_ = track.audio_offset;
  if (!offset_->hasFocus()) offset_->setText(offset_shown_ ? exact(*offset_shown_) : QString());
  filling_ = false;
}

void InspectorFields::line_field_done() {
  if (filling_ || !line_ || line_->kind == canvas::LineKind::Scenery) return;
  double multiplier = line_->multiplier;
  if (const auto typed = parse_number(multiplier_->text())) {
    multiplier = *typed;
  } else {
    // The handler carries on with the old multiplier instead of returning, so a box toggled while
    // the field held "abc" is still sent.
    multiplier_->setText(exact(line_->multiplier));  // not a number: the old value stays
  }
  // 0.0 and -0.0 compare equal, so the sign bits are compared too; otherwise typing "-0" over "0"
  // would be dropped.
  const bool same = multiplier == line_->multiplier &&
                    std::signbit(multiplier) == std::signbit(line_->multiplier) &&
                    flipped_->isChecked() == line_->flipped &&
                    left_->isChecked() == line_->left_extended &&
                    right_->isChecked() == line_->right_extended;
  if (same) return;
  // All four values go out together even if one changed. line_ stays as it was until show_line is
  // called again.
  emit line_fields_edited(multiplier, flipped_->isChecked(), left_->isChecked(),
                          right_->isChecked());
}

void InspectorFields::text_field_done(QLineEdit* field) {
  // A read-only field may hold a cut copy of its text, which must not replace the full one.
  if (filling_ || field->isReadOnly()) return;
  const QLineEdit* fields[] = {title_, artist_, description_, song_};
  const TrackText which[] = {TrackText::Title, TrackText::Artist, TrackText::Description,
                             TrackText::SongName};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (fields[i] != field || field->text() == shown_texts_[i]) continue;
    // Recorded before the signal goes out: Enter and then leaving the field both finish editing,
    // and the second time the text matches and nothing is sent.
    shown_texts_[i] = field->text();
    emit text_edited(which[i], optional_text(field));
  }
}

void InspectorFields::offset_field_done() {
  if (filling_) return;
  std::optional<double> offset;
  // A blank field leaves offset empty, which means "no offset" and is not treated as a bad number.
  if (!offset_->text().trimmed().isEmpty()) {
    offset = parse_number(offset_->text());
    if (!offset) {  // not a number: the old value stays
      offset_->setText(offset_shown_ ? exact(*offset_shown_) : QString());
      return;
    }
  }
  // An empty optional differs from one holding 0, so clearing a field that showed "0" is still
  // sent.
  if (offset == offset_shown_) return;
  offset_shown_ = offset;
  emit offset_edited(offset);
}

}  // namespace zandolo::studio
