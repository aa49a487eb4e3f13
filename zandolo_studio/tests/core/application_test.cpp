/*
 * Drives the studio's application without a window: a test sends messages, compares the Task that
 * comes back and plays the shell's part by feeding the task's result in as another message.
 * Request numbers tie a result to the task that asked for it, so a test passes on the number it
 * was given. Many load results are made up in memory, while writes mostly run for real through
 * run_write into a temporary folder. The last part checks the functions that turn tracks, failures
 * and numbers into the texts of the window.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "zandolo/format_json/writer.hpp"
#include "zandolo/studio/application.hpp"
#include "zandolo/studio/application_view.hpp"

using namespace zandolo::studio;
using namespace zandolo::format_core;

namespace {

// The lines keep their default values, so two tracks made with the same counts compare equal.
// Tests rely on this and build the expected track anew instead of keeping a copy of the one they
// sent.
Track track_with_lines(std::size_t solid, std::size_t scenery) {
  TrackBuilder builder;
  builder.solid_lines.resize(solid);
  builder.scenery_lines.resize(scenery);
  return std::move(builder).build();
}

// The load time is fixed at a quarter of a second so that the status text can be compared exactly,
// as in "loaded in 0.25 s".
message::ParseTrackFile loaded(std::uint64_t request, std::string path, Track track) {
  return {request, std::move(path), std::move(track), 0.25};
}

// The result field holds either a track or a failure, so the failure has to be wrapped in
// std::unexpected to land on the error side.
message::ParseTrackFile failed(std::uint64_t request, std::string path, LoadFailure failure) {
  return {request, std::move(path), std::unexpected(std::move(failure)), 0.0};
}

Message menu(menu_bar::Action action) { return message::MenuBar{{action}}; }

/// Opens `path` and returns the request number the read task carries.
std::uint64_t open(Application& app, std::string path) {
  // The read is not run here: the test decides when a result for the returned number arrives, or
  // whether one does. The document must have no unsaved edits, since the answer would then be a
  // question instead of a read task and the checks below would fail.
  const Task task = app.handle_message(message::OpenTrackFile{path});
  EXPECT_EQ(task.kind, Task::Kind::ReadAndLoad);
  EXPECT_EQ(task.path, path);
  return task.request;
}

/// A fresh folder under the system's temporary one, removed with the fixture.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X's in place, which is why the pattern is a named, writable string
    // and not a temporary path.
    std::string pattern = (std::filesystem::temp_directory_path() / "studio-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string write(const std::string& name, std::string_view bytes) const {
    const auto file = path_ / name;
    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be read as soon as its path is returned. Binary mode keeps the bytes as given.
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }
  // Only joins the names and creates nothing, so a test can check that a file is absent before or
  // after a write. An empty name gives the folder itself, with a separator at the end.
  std::string path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace

TEST(MenuBarAction, LabelsInValueOrder) {
  const std::string_view want[] = {"File",
                                   "New",
                                   "Open",
                                   "Save",
                                   "Save As",
                                   "Export",
                                   "Record",
                                   "Quit",
                                   "View",
                                   "Rider Skeletons",
                                   "Line Hitboxes",
                                   "Line Extensions",
                                   "Onion Skinning",
                                   "Settings",
                                   "Keyboard Shortcuts",
                                   "Preferences"};
  // Keeps the index in the loop below within the list, and stops the build when an action is added
  // without its label being listed here.
  static_assert(std::size(want) == menu_bar::action_count);
  for (std::size_t value = 0; value < menu_bar::action_count; ++value) {
    EXPECT_EQ(menu_bar::label(static_cast<menu_bar::Action>(value)), want[value]) << value;
  }
  // The labels above have the values 0 to 15, so 16 is the first value past the last action. It
  // must give an empty text, not a neighbour's label.
  EXPECT_EQ(menu_bar::label(static_cast<menu_bar::Action>(16)), "");
}

TEST(Application, MenuActionsGiveTheirTasks) {
  std::ostringstream out;
  Application app(out);
  // With no edits and no write under way, Quit is granted at once. The application goes on
  // answering messages afterwards, as the rest of the test needs; ending the program is left to
  // whoever carries out the task.
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::Quit)), Task::quit());
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::Open)), Task::show_open_dialog());
  EXPECT_EQ(app.handle_message(message::OpenTrackFile{std::nullopt}), Task::none());  // cancelled
  EXPECT_FALSE(app.loading());
  // An untitled document asks for a name before it is saved.
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::Save)), Task::show_save_dialog());
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::SaveAs)), Task::show_save_dialog());
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::Export)), Task::show_export_dialog());
  EXPECT_EQ(app.handle_message(message::SaveTrackFile{std::nullopt}), Task::none());  // cancelled
  // Walks the whole enum and skips the entries that do something, so an action added later is
  // expected to give no task until it is listed here. New is skipped although it gives no task
  // either, because it changes the document.
  for (std::size_t value = 0; value < menu_bar::action_count; ++value) {
    const auto action = static_cast<menu_bar::Action>(value);
    if (action == menu_bar::Action::New || action == menu_bar::Action::Open ||
        action == menu_bar::Action::Quit || action == menu_bar::Action::Save ||
        action == menu_bar::Action::SaveAs || action == menu_bar::Action::Export)
      continue;
    EXPECT_EQ(app.handle_message(menu(action)), Task::none()) << menu_bar::label(action);
  }
  EXPECT_EQ(app.handle_message(message::Canvas{}), Task::none());
  EXPECT_EQ(app.state(), ZandoloApplicationState::create());
  EXPECT_EQ(out.str(), "");
}

TEST(Application, LoadReplacesTheTrackAndNewEmptiesIt) {
  std::ostringstream out;
  Application app(out);
  const auto request = open(app, "/tracks/hill.trk");
  EXPECT_TRUE(app.loading());
  EXPECT_EQ(app.handle_message(loaded(request, "/tracks/hill.trk", track_with_lines(1200, 34))),
            Task::none());
  EXPECT_FALSE(app.loading());
  EXPECT_EQ(app.state().track, track_with_lines(1200, 34));
  EXPECT_EQ(app.track_path(), "/tracks/hill.trk");
  // The count adds solid and scenery lines: 1,200 and 34 give 1,234. The folder is left out of the
  // name, while track_path keeps it.
  EXPECT_EQ(app.status(), "hill.trk — 1,234 lines, loaded in 0.25 s");

  // New must drop the path along with the track. If the old path stayed, the next Save would put
  // the new document over the old file without asking for a name.
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::New)), Task::none());
  EXPECT_EQ(app.state(), ZandoloApplicationState::create());
  EXPECT_EQ(app.track_path(), "");
  EXPECT_EQ(out.str(), "");
}

TEST(Application, FailedLoadPrintsItsLineAndKeepsThePreviousTrack) {
  std::ostringstream out;
  Application app(out);
  // The open call is an argument, so it runs before the outer message is handled and its load is
  // pending by the time the result arrives.
  app.handle_message(loaded(open(app, "a.trk"), "a.trk", track_with_lines(3, 0)));
  // Read after the successful load, so finding the same number at the end shows that the failures
  // did not count as a change of track.
  const auto generation = app.track_generation();

  // Two different failures follow each other: both lines stay in the output, in order, while the
  // status bar speaks of the latest one only.
  app.handle_message(failed(open(app, "b.trk"), "b.trk", IoErrorKind::NotFound));
  app.handle_message(failed(open(app, "c.png"), "c.png",
                            LoadTrackError{LoadTrackError::UnsupportedExtension{"png"}}));
  EXPECT_EQ(out.str(),
            "IO error occurred on load: entity not found\n"
            "Parse error occurred on load: UnsupportedExtension(\"png\")\n");
  EXPECT_EQ(app.status(), "c.png is not a track: its name ends in .png, not .trk or .json");
  EXPECT_EQ(app.status_detail(), "Parse error occurred on load: UnsupportedExtension(\"png\")");
  EXPECT_EQ(app.state().track, track_with_lines(3, 0));
  EXPECT_EQ(app.track_path(), "a.trk");
  EXPECT_EQ(app.track_generation(), generation);
  EXPECT_FALSE(app.loading());
}

TEST(Application, SupersededResultsAreDroppedUnseen) {
  std::ostringstream out;
  Application app(out);
  // Two opens in a row: the second wins even when the first finishes last, failing or not.
  const auto first = open(app, "slow.trk");
  const auto second = open(app, "quick.trk");
  EXPECT_NE(first, second);
  // The second result arrives first and settles the load. Both late results carry the first
  // number, which is no longer awaited, so neither the nine lines nor the permission error may
  // show.
  app.handle_message(loaded(second, "quick.trk", track_with_lines(2, 0)));
  app.handle_message(loaded(first, "slow.trk", track_with_lines(9, 0)));
  app.handle_message(failed(first, "slow.trk", IoErrorKind::PermissionDenied));
  EXPECT_EQ(app.state().track, track_with_lines(2, 0));
  EXPECT_EQ(app.track_path(), "quick.trk");

  // New while a load runs: the document stays empty when the load finishes.
  const auto pending = open(app, "late.trk");
  // New gives up the pending request as well as emptying the document. Otherwise the late result
  // would still match its number and fill the new document with ten lines.
  app.handle_message(menu(menu_bar::Action::New));
  EXPECT_FALSE(app.loading());
  app.handle_message(loaded(pending, "late.trk", track_with_lines(5, 5)));
  EXPECT_EQ(app.state(), ZandoloApplicationState::create());

  // A result arriving twice is taken once.
  const auto again = open(app, "twice.trk");
  // The first arrival uses up the request number. The failure that repeats it must print nothing,
  // which the empty output below checks for this case and for the two before it.
  app.handle_message(loaded(again, "twice.trk", track_with_lines(1, 0)));
  app.handle_message(failed(again, "twice.trk", IoErrorKind::NotFound));
  EXPECT_EQ(app.state().track, track_with_lines(1, 0));
  EXPECT_EQ(out.str(), "");
}

/// Runs the worker's job for a WriteTrack or WriteAgreed task as the shell does.
message::WriteFinished run_write(const Application& app, const Task& task,
                                 std::stop_token stop = {}) {
  // WriteTrack is the first pass, which may stop at the losses it finds and write nothing;
  // WriteAgreed is the pass after a yes and writes in spite of them. Both work on the copy kept by
  // the application and not on its current document, so that copy must still be held when this is
  // called.
  if (task.kind == Task::Kind::WriteAgreed)
    return write_agreed(*app.write_snapshot(), task.path, task.request, stop);
  EXPECT_EQ(task.kind, Task::Kind::WriteTrack);
  return write_track(*app.write_snapshot(), task.path, task.request, stop);
}

// Save As writes a copy of the document on the worker and makes its file the document's; Export
// leaves the document's file as it is. What the format cannot hold is asked about before a byte
// is written, and reaches the status bar and one line of output once written.
TEST(Application, SaveAsAndExportAskAboutLossesBeforeWriting) {
  std::ostringstream out;
  Application app(out);
  // The document has a title, one layer and no rider. Each of these is something the .trk format
  // cannot take as it is, which gives the three losses expected below.
  TrackBuilder builder;
  builder.set_title("Hill");
  builder.layers.push_back(Layer{.id = 1, .name = "L", .visible = true});
  builder.solid_lines.resize(2);
  app.handle_message(loaded(open(app, "/t/hill.json"), "/t/hill.json", std::move(builder).build()));
  EXPECT_TRUE(app.writable());

  TempDir dir;
  const std::string trk = dir.path("hill.trk");
  const Task task = app.handle_message(message::SaveTrackFile{trk});
  // The expected task borrows the request number of the real one, so the check covers the kind and
  // the path and leaves the number free.
  ASSERT_EQ(task, Task::write_track(trk, task.request));
  EXPECT_TRUE(app.writing());
  EXPECT_FALSE(app.writable());
  EXPECT_EQ(app.status(), "Saving hill.trk...");
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::SaveAs)), Task::none());  // one at a time
  EXPECT_EQ(app.write_snapshot()->solid_lines, app.state().track.solid_lines);

  // The user says no: nothing is written.
  const auto asked = run_write(app, task);
  // A result that has a value but is not marked as written means that losses were found first. It
  // is no failure: the application turns it into a question that carries the same request number,
  // by which the answer is matched.
  ASSERT_TRUE(asked.result.has_value());
  EXPECT_FALSE(asked.result->written);
  EXPECT_FALSE(std::filesystem::exists(trk));
  EXPECT_EQ(app.handle_message(asked), Task::ask_losses(trk, task.request));
  EXPECT_EQ(app.losses(),
            (std::vector<std::string>{"the .trk format always has one rider; one added at (0, 0)",
                                      "the .trk format has no title; dropped",
                                      "the .trk format has no layers; 1 layer dropped"}));
  EXPECT_TRUE(app.write_snapshot());  // kept for a yes
  // A no ends the write altogether: the copy and the list of losses are let go, so that another
  // save can start. The document keeps its .json path, because nothing was saved under the new
  // name.
  EXPECT_EQ(app.handle_message(message::LossesAnswered{task.request, false}), Task::none());
  EXPECT_FALSE(app.write_snapshot());
  EXPECT_TRUE(app.losses().empty());
  EXPECT_FALSE(app.writing());
  EXPECT_EQ(app.status(), "Save cancelled: nothing written");
  EXPECT_FALSE(std::filesystem::exists(trk));
  EXPECT_EQ(app.track_path(), "/t/hill.json");
  EXPECT_EQ(out.str(), "");

  // The user says yes: the copy kept while asking is written, once.
  const Task again = app.handle_message(message::SaveTrackFile{trk});
  app.handle_message(run_write(app, again));
  const Task write = app.handle_message(message::LossesAnswered{again.request, true});
  ASSERT_EQ(write, Task::write_agreed(trk, again.request));
  // The question has already been answered, so a repeated yes must not start a second write of the
  // same file.
  EXPECT_EQ(app.handle_message(message::LossesAnswered{again.request, true}), Task::none());
  EXPECT_EQ(app.status(), "Saving hill.trk...");
  EXPECT_EQ(app.handle_message(run_write(app, write)), Task::none());
  EXPECT_FALSE(app.writing());
  // The status bar shows the first loss and counts the others, so three losses read as one "and 2
  // more". The output line joins all three with bars and leaves none out.
  EXPECT_EQ(app.status(),
            "Saved hill.trk: the .trk format always has one rider; one added at (0, 0) (and 2 "
            "more)");
  EXPECT_EQ(out.str(),
            "Saved hill.trk: the .trk format always has one rider; one added at (0, 0) | the "
            ".trk format has no title; dropped | the .trk format has no layers; 1 layer dropped\n");
  EXPECT_EQ(app.track_path(), trk);
  // Reads the file back from disk to see what was really written. No application receives this
  // result, so the request number can be anything.
  const auto back = read_and_parse(trk, 0);
  ASSERT_TRUE(back.result.has_value());
  EXPECT_EQ(back.result->solid_lines, app.state().track.solid_lines);

  // Save now writes to the .trk file, asking again since the document still has its title;
  // Export to JSON loses nothing and leaves the document's file as it is.
  out.str("");
  const Task save = app.handle_message(menu(menu_bar::Action::Save));
  EXPECT_EQ(save, Task::write_track(trk, save.request));
  EXPECT_EQ(app.handle_message(run_write(app, save)).kind, Task::Kind::AskLosses);
  // The inner message turns the yes into a WriteAgreed task, run_write carries it out, and the
  // outer message reports the result. The calls nest in that order because each one needs what the
  // one inside it returns.
  app.handle_message(
      run_write(app, app.handle_message(message::LossesAnswered{save.request, true})));
  // Sixteen characters reach up to the space after the colon, so this checks that losses follow
  // the name without spelling them out again.
  EXPECT_EQ(app.status().substr(0, 16), "Saved hill.trk: ");
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::Export)), Task::show_export_dialog());
  EXPECT_EQ(app.handle_message(message::ExportTrackFile{std::nullopt}), Task::none());
  const Task to_json = app.handle_message(message::ExportTrackFile{dir.path("copy.json")});
  EXPECT_EQ(app.status(), "Exporting copy.json...");
  // With no losses to ask about, the first pass writes the file itself, and a single result ends
  // the export.
  EXPECT_EQ(app.handle_message(run_write(app, to_json)), Task::none());
  EXPECT_EQ(app.status(), "Exported copy.json");
  EXPECT_EQ(app.track_path(), trk);
  EXPECT_TRUE(std::filesystem::exists(dir.path("copy.json")));
}

TEST(Application, FailedWritesPrintTheirLine) {
  std::ostringstream out;
  Application app(out);
  TempDir dir;
  // The folders in between do not exist, so this name is accepted and the failure comes from the
  // write itself. The .png names further down are refused earlier: the application gives no task
  // for them and only sets the status.
  const Task nowhere = app.handle_message(message::ExportTrackFile{dir.path("no/such/a.json")});
  app.handle_message(run_write(app, nowhere));
  EXPECT_EQ(out.str(), "Export failed: a.json: entity not found\n");
  // A pipe is refused at once, never opened, and its name shows escaped.
  const std::string pipe = dir.path("pipe\x1b.json");
  // Nobody reads from this pipe, so an ordinary open for writing would wait and hang the test. The
  // kind of file has to be found out before it is opened.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  out.str("");
  const Task to_pipe = app.handle_message(message::ExportTrackFile{pipe});
  app.handle_message(run_write(app, to_pipe));
  EXPECT_EQ(out.str(), "Export failed: pipe\\u{1b}.json: not a regular file\n");
  EXPECT_EQ(app.handle_message(message::ExportTrackFile{dir.path("a.png")}), Task::none());
  EXPECT_EQ(app.status(),
            "Export failed: a.png: a track is exported to a name ending in .trk or .json");
  EXPECT_EQ(app.handle_message(message::SaveTrackFile{dir.path("a.png")}), Task::none());
  EXPECT_EQ(app.status(), "Save failed: a.png: a track is saved to a name ending in .trk or .json");
  // Neither the exports nor the refused save gave the document a file, so it is still untitled and
  // no write is left open.
  EXPECT_EQ(app.track_path(), "");
  EXPECT_FALSE(app.writing());
}

// The worker writes a copy: loads and New go on while it writes, and a Save whose track was
// replaced meanwhile names nothing. Quit waits for the write instead of cutting it short.
TEST(Application, TheDocumentStaysFreeWhileItIsWritten) {
  std::ostringstream out;
  Application app(out);
  TempDir dir;
  app.handle_message(loaded(open(app, "a.trk"), "a.trk", track_with_lines(3, 0)));
  const Task task = app.handle_message(message::SaveTrackFile{dir.path("a.json")});
  // The helper checks that a read task comes back, so this also shows that a running write does
  // not hold up a load.
  const auto next = open(app, "b.trk");
  app.handle_message(loaded(next, "b.trk", track_with_lines(7, 0)));
  EXPECT_EQ(app.state().track, track_with_lines(7, 0));
  // The copy still has the three lines of the first track although the document now has seven. The
  // worker reads this copy, so replacing the document cannot change what ends up in the file.
  EXPECT_EQ(app.write_snapshot()->solid_lines.size(), 3u);
  // Quit is remembered here and granted only by the message that reports the finished write.
  // Quitting at once could end the program with the file half done.
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::Quit)), Task::none());
  EXPECT_EQ(app.status(), "Quitting once the track is written");
  EXPECT_EQ(app.handle_message(run_write(app, task)), Task::quit());
  // The saved track is no longer the one that is open. Taking over its path would make the next
  // Save put the lines of b.trk into a.json.
  EXPECT_EQ(app.track_path(), "b.trk");
  EXPECT_EQ(read_and_parse(dir.path("a.json"), 0).result->solid_lines.size(), 3u);
}

// Cancel or Esc: a load's result is dropped unseen; a write stops before it reaches the disk,
// and a write already past its last look is reported as done.
TEST(Application, CancelDropsTheLoadAndStopsTheWrite) {
  std::ostringstream out;
  Application app(out);
  app.handle_message(loaded(open(app, "a.trk"), "a.trk", track_with_lines(3, 0)));
  const auto request = open(app, "b.trk");
  app.handle_message(message::CancelWork{});
  EXPECT_FALSE(app.loading());
  EXPECT_EQ(app.status(), "Load cancelled");
  // A cancelled worker may still end either way, so both a failure and a success are delivered.
  // Both carry the cancelled number and must change neither the track nor the status line's
  // source, the path.
  app.handle_message(failed(request, "b.trk", IoErrorKind::Interrupted));
  app.handle_message(loaded(request, "b.trk", track_with_lines(9, 0)));
  EXPECT_EQ(app.state().track, track_with_lines(3, 0));
  EXPECT_EQ(app.track_path(), "a.trk");

  TempDir dir;
  const std::string path = dir.path("a.trk");
  const Task task = app.handle_message(message::SaveTrackFile{path});
  EXPECT_EQ(app.write_request(), task.request);
  app.handle_message(message::CancelWork{});
  EXPECT_EQ(app.write_request(), std::nullopt);  // the shell stops the worker
  EXPECT_TRUE(app.writing());                    // until it answers
  // The stop is requested before the write even starts, so the worker finds it whenever it first
  // looks. The outcome does not depend on timing between threads.
  std::stop_source stop;
  stop.request_stop();
  app.handle_message(run_write(app, task, stop.get_token()));
  EXPECT_FALSE(app.writing());
  EXPECT_EQ(app.status(), "Save cancelled: nothing written");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(app.track_path(), "a.trk");
  EXPECT_EQ(out.str(), "");
}

// Cancel while the losses are asked about ends the write whatever the answer; Cancel during the
// write that follows a yes stops it before the file has its name: the old file stays as it was.
TEST(Application, CancelWhileAskingOrAfterAYesWritesNothing) {
  std::ostringstream out;
  Application app(out);
  TrackBuilder builder;
  builder.set_title("Hill");
  builder.solid_lines.resize(2);
  app.handle_message(loaded(open(app, "/t/hill.json"), "/t/hill.json", std::move(builder).build()));
  TempDir dir;
  // The file starts with known content, so a write that goes through in spite of a cancel shows up
  // as changed bytes.
  const std::string path = dir.write("hill.trk", "old");

  const Task asking = app.handle_message(message::SaveTrackFile{path});
  ASSERT_EQ(app.handle_message(run_write(app, asking)).kind, Task::Kind::AskLosses);
  app.handle_message(message::CancelWork{});
  EXPECT_EQ(app.handle_message(message::LossesAnswered{asking.request, true}), Task::none());
  EXPECT_FALSE(app.writing());
  EXPECT_EQ(app.status(), "Save cancelled: nothing written");

  // The cancelled save must not stand in the way of a new one. This one goes through the check and
  // the question again, so that the cancel can hit the pass that really writes.
  const Task agreed = app.handle_message(message::SaveTrackFile{path});
  app.handle_message(run_write(app, agreed));
  const Task write = app.handle_message(message::LossesAnswered{agreed.request, true});
  ASSERT_EQ(write.kind, Task::Kind::WriteAgreed);
  app.handle_message(message::CancelWork{});
  EXPECT_EQ(app.write_request(), std::nullopt);
  std::stop_source stop;
  stop.request_stop();
  app.handle_message(run_write(app, write, stop.get_token()));
  EXPECT_FALSE(app.writing());
  EXPECT_EQ(app.status(), "Save cancelled: nothing written");
  std::ifstream file(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "old");
  // Counts the entries of the folder. Exactly one means that only hill.trk is there and that the
  // stopped write left no partial file beside it.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                    std::filesystem::directory_iterator()),
      1);
  EXPECT_EQ(app.track_path(), "/t/hill.json");
  EXPECT_EQ(out.str(), "");
}

// The studio's JSON save goes out as it is formatted, and the file is byte for byte what the
// writer makes in memory.
TEST(WriteTrack, AJsonSaveIsTheWritersBytes) {
  TrackBuilder builder;
  builder.set_title("Long hill");
  // Gives 40,000 solid lines and, from every fourth step, 10,000 scenery lines. Thirds, negative
  // numbers and very small values such as 4e-7 vary the length of the formatted numbers, so a slip
  // between the two ways of writing would show as a differing byte.
  for (int i = 0; i < 40000; ++i) {
    const double x = i * 0.75;
    builder.solid_lines.push_back(SolidLine{.x1 = x, .y1 = -x, .x2 = x + 2.5, .y2 = x / 3});
    if (i % 4 == 0) builder.scenery_lines.push_back(SceneryLine{.x1 = x, .y2 = 1e-7 * i});
  }
  const Track track = std::move(builder).build();
  TempDir dir;
  const std::string path = dir.path("long.json");
  Progress progress;
  // The empty stop token never asks for a stop. The 7 is an arbitrary request number that only has
  // to come back in the result.
  const auto done = write_track(track, path, 7, {}, &progress);
  EXPECT_EQ(done.request, 7u);
  ASSERT_TRUE(done.result.has_value());
  EXPECT_TRUE(done.result->written);
  EXPECT_TRUE(done.result->losses.empty());
  const auto written = zandolo::format_json::writer::write(track);
  ASSERT_TRUE(written.has_value());
  std::ifstream file(path, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(file), {});
  // The texts are compared inside EXPECT_TRUE because EXPECT_EQ would print both of them whole on
  // a difference; the two sizes are enough to start from.
  EXPECT_TRUE(written->bytes.text() == bytes)
      << bytes.size() << " bytes, not " << written->bytes.size();
  // The count of bytes done has to match the file exactly at the end. The total is held only to
  // more than half of the real size, so it may be an estimate.
  EXPECT_EQ(progress.done.load(), bytes.size());
  EXPECT_GT(progress.total.load(), bytes.size() / 2);
}

/// Draws one line: the document has an unsaved edit.
void draw(Application& app) {
  // An ASSERT leaves only this helper, which is why it returns void; the test that called it goes
  // on after a failure. Repeated calls draw the same line again, and each one adds to the count.
  ASSERT_TRUE(app.add_line(zandolo::canvas::LineKind::Standard, {0, 0}, {10, 0}));
  ASSERT_TRUE(app.modified());
}

// New, an opened file and Quit ask first when edits are unsaved: Cancel keeps everything,
// Discard goes on, Save goes on once the save has succeeded (an untitled document asks for a
// name first), and a save that does not happen drops what waited on it.
TEST(Application, UnsavedEditsAskSaveDiscardOrCancel) {
  using Answer = message::UnsavedAnswered::Answer;
  std::ostringstream out;
  Application app(out);
  // No question is open, so this answer has nothing to act on and must not discard or start
  // anything.
  EXPECT_EQ(app.handle_message(message::UnsavedAnswered{Answer::Discard}), Task::none());
  draw(app);
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::New)), Task::ask_unsaved());
  EXPECT_EQ(app.handle_message(message::UnsavedAnswered{Answer::Cancel}), Task::none());
  EXPECT_EQ(app.edits().line_count(), 1u);
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::New)), Task::ask_unsaved());
  EXPECT_EQ(app.handle_message(message::UnsavedAnswered{Answer::Discard}), Task::none());
  EXPECT_EQ(app.edits().line_count(), 0u);
  EXPECT_FALSE(app.modified());

  // Save, untitled: the name is asked for; a cancelled dialog drops the Quit.
  draw(app);
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::Quit)), Task::ask_unsaved());
  EXPECT_EQ(app.handle_message(message::UnsavedAnswered{Answer::Save}), Task::show_save_dialog());
  // The Quit waits on the save, and the save waits on a name. When the name dialog is cancelled,
  // the Quit has to go too, or some later save would close the studio unexpectedly.
  EXPECT_EQ(app.handle_message(message::SaveTrackFile{std::nullopt}), Task::none());
  EXPECT_TRUE(app.modified());

  // Save with a name: the Quit follows the written file.
  TempDir dir;
  EXPECT_EQ(app.handle_message(menu(menu_bar::Action::Quit)), Task::ask_unsaved());
  app.handle_message(message::UnsavedAnswered{Answer::Save});
  // The dialog's answer continues the save that the Quit waits for. The quit task comes back only
  // from the message that reports the written file, so a failed write could still keep the studio
  // open.
  const Task save = app.handle_message(message::SaveTrackFile{dir.path("drawn.json")});
  ASSERT_EQ(save.kind, Task::Kind::WriteTrack);
  EXPECT_EQ(app.handle_message(run_write(app, save)), Task::quit());
  EXPECT_FALSE(app.modified());
  EXPECT_EQ(app.track_path(), dir.path("drawn.json"));
  EXPECT_EQ(read_and_parse(dir.path("drawn.json"), 0).result->solid_lines.size(), 1u);

  // Save with a file: an open waits for the write, and a save that fails drops the open.
  draw(app);
  EXPECT_EQ(app.handle_message(message::OpenTrackFile{"b.trk"}), Task::ask_unsaved());
  // The document has had a file since the last save, so this Save gives a write task directly,
  // with no dialog in between.
  const Task resave = app.handle_message(message::UnsavedAnswered{Answer::Save});
  EXPECT_EQ(resave, Task::write_track(dir.path("drawn.json"), resave.request));
  const Task next = app.handle_message(run_write(app, resave));
  // The waiting open starts only now, with a request number of its own that the application
  // reports as pending. The fallback of 0 avoids reading an empty optional if no load was started.
  EXPECT_EQ(next, Task::read_and_load("b.trk", app.pending_request().value_or(0)));
  // The load of b.trk is left without a result, so the document is still the drawn one and keeps
  // its path. That is why another edit makes the next open ask again.
  draw(app);
  EXPECT_EQ(app.handle_message(message::OpenTrackFile{"c.trk"}), Task::ask_unsaved());
  const Task failing = app.handle_message(message::UnsavedAnswered{Answer::Save});
  // A full disk is hard to arrange, so the failure is made up. It carries the request number of
  // the real write task; with another number it would not be taken for that write's result.
  app.handle_message(message::WriteFinished{
      failing.request, failing.path,
      std::unexpected(zandolo::track_io::SaveFailure(IoErrorKind::StorageFull))});
  // The failed save has dropped the waiting open and closed the question, so this late Discard
  // must not start loading c.trk over the unsaved edits.
  EXPECT_EQ(app.handle_message(message::UnsavedAnswered{Answer::Discard}), Task::none());
  EXPECT_TRUE(app.modified());

  // Discard on an open: a load that fails leaves the document and its edits as they were.
  const std::size_t lines = app.edits().line_count();
  EXPECT_EQ(app.handle_message(message::OpenTrackFile{"d.trk"}), Task::ask_unsaved());
  // Discard only lets the read begin; the edits are still there while it runs. They may be given
  // up only once a new track has arrived, so a load that fails costs the user nothing.
  const Task load = app.handle_message(message::UnsavedAnswered{Answer::Discard});
  ASSERT_EQ(load.kind, Task::Kind::ReadAndLoad);
  app.handle_message(failed(load.request, "d.trk", IoErrorKind::NotFound));
  EXPECT_TRUE(app.modified());
  EXPECT_EQ(app.edits().line_count(), lines);
  EXPECT_EQ(app.track_path(), dir.path("drawn.json"));
}

// A save writes the track as it was when asked for: an edit made meanwhile stays unsaved.
TEST(Application, AnEditWhileSavingStaysUnsaved) {
  std::ostringstream out;
  Application app(out);
  TempDir dir;
  draw(app);
  const Task save = app.handle_message(message::SaveTrackFile{dir.path("a.json")});
  // This second line goes into the document but not into the copy the save took earlier, so the
  // file gets one line and the document has two. If the finished save marked the document as
  // unmodified, New could throw the second line away without asking.
  draw(app);
  app.handle_message(run_write(app, save));
  EXPECT_EQ(app.status(), "Saved a.json");
  EXPECT_TRUE(app.modified());
  EXPECT_EQ(read_and_parse(dir.path("a.json"), 0).result->solid_lines.size(), 1u);
  EXPECT_EQ(app.edits().line_count(), 2u);
}

TEST(ReadAndParse, FailureLinesFromFilesOnDisk) {
  const TempDir dir;
  struct Case {
    std::string path;
    std::string_view want;
  };
  // The read comes before the look at the name: the folder's path has no extension either, yet it
  // is reported as a directory. The files with bad names therefore have to exist, or they would
  // fail as not found.
  const Case cases[] = {
      {dir.path("gone.trk"), "IO error occurred on load: entity not found"},
      {dir.write("demo.png", "\x89PNG"),
       "Parse error occurred on load: UnsupportedExtension(\"png\")"},
      {dir.write("notes", "text"), "Parse error occurred on load: EmptyExtension"},
      {dir.path(""), "IO error occurred on load: is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::ostringstream out;
    Application app(out);
    const auto request = open(app, c.path);
    auto done = read_and_parse(c.path, request);
    EXPECT_EQ(done.request, request);
    EXPECT_EQ(done.path, c.path);
    // The result is moved into the application here, so its request number and path are checked
    // before this point.
    app.handle_message(std::move(done));
    EXPECT_EQ(out.str(), std::string(c.want) + "\n");
    EXPECT_EQ(app.state(), ZandoloApplicationState::create());
  }
}

TEST(ReadAndParse, GivesTheTrackForTheStatusLine) {
  const TempDir dir;
  const std::string path = dir.write("two.json", R"({"version": "6.2", "lines": [
      {"id": 2, "type": 0, "x1": 0, "y1": 0, "x2": 10, "y2": 0},
      {"id": 1, "type": 2, "x1": 0, "y1": 5, "x2": 10, "y2": 5}]})");
  std::ostringstream out;
  Application app(out);
  const auto request = open(app, path);
  app.handle_message(read_and_parse(path, request));
  // The line of type 0 lands in the solid list and the one of type 2 in the scenery list. The
  // status line below adds the two and speaks of 2 lines.
  EXPECT_EQ(app.state().track.solid_lines.size(), 1u);
  EXPECT_EQ(app.state().track.scenery_lines.size(), 1u);
  // This load was really timed, so only the text before the time can be compared.
  EXPECT_TRUE(app.status().starts_with("two.json — 2 lines, loaded in ")) << app.status();
  EXPECT_EQ(out.str(), "");
}

TEST(ApplicationView, NumbersAndStatusTexts) {
  // Large numbers lose their decimals: a third keeps two, 216.54 becomes 216.5 and -1688.7 becomes
  // -1689. Whole numbers are still written out at 999999999, while -1.25e12 takes an exponent. A
  // small negative number that rounds to zero must also lose its sign, so -0.001 shows as 0 and
  // not as -0.
  EXPECT_EQ(decimal(-12.5), "-12.5");
  EXPECT_EQ(decimal(3.0), "3");
  EXPECT_EQ(decimal(1.0 / 3.0), "0.33");
  EXPECT_EQ(decimal(-0.001), "0");
  EXPECT_EQ(decimal(-1.25e12), "-1.250e+12");
  EXPECT_EQ(decimal(999999999.0), "999999999");
  EXPECT_EQ(decimal(216.54), "216.5");
  EXPECT_EQ(decimal(-1688.7), "-1689");
  // The time is rounded to two decimals, so 0.2149 reads as 0.21, and a single line takes the
  // singular.
  EXPECT_EQ(load_status("track.trk", 1234567, 0.2149),
            "track.trk — 1,234,567 lines, loaded in 0.21 s");
  EXPECT_EQ(load_status("one.json", 1, 0.0), "one.json — 1 line, loaded in 0.00 s");
  EXPECT_EQ(window_title(""), "Zandolo Studio");
  EXPECT_EQ(window_title("/a/b/hill.trk"), "hill.trk — Zandolo Studio");
}

TEST(ApplicationView, InspectorFacts) {
  // An empty track gives one row that says so, not a set of sections full of zeros.
  EXPECT_EQ(inspector_rows(TrackBuilder{}.build()),
            (std::vector<InspectorRow>{
                {"Empty track", "no lines, riders or layers", true, std::nullopt}}));

  TrackBuilder builder;
  builder.set_title("Hill").set_audio_filename("tune.ogg");
  builder.audio_offset = -1.5;
  builder.duration = 4800;
  builder.grid_version = GridVersion::V6_1;
  // The multiplier of 2 makes the second line count as Acceleration; the other two are Standard.
  // The third line has a NaN coordinate: it is counted, but must not spoil the bounds. Left -10
  // and bottom 2 come from the first line, right 300 and top -40 from the scenery line. The top is
  // the smallest y, since y grows downwards.
  builder.solid_lines = {{.x1 = -10, .y1 = 0, .x2 = 5, .y2 = 2},
                         {.x1 = 0, .y1 = 0, .x2 = 1, .y2 = 1, .multiplier = 2},
                         {.x1 = std::nan(""), .y1 = 0, .x2 = 1, .y2 = 1}};
  builder.scenery_lines = {{.x1 = 300, .y1 = -40, .x2 = 0, .y2 = 0}};
  builder.riders = {{Vec2{1, 2}, std::nullopt, RemountMode::Enabled}};
  builder.layers = {Layer{7, "ground", 1, Rgb{255, 0, 0}, true, std::nullopt}};
  builder.layer_folders = {LayerFolder{1, std::nullopt, false, std::nullopt}};
  // The third value is set for the titles of sections, the fourth is the colour of a layer, and a
  // true in the fifth place marks a detail of the entry above it. Missing texts show as a dash,
  // except that a folder without a name reads "unnamed".
  const std::vector<InspectorRow> want = {
      {"Track", "", true, std::nullopt},
      {"Title", "Hill", false, std::nullopt},
      {"Artist", "—", false, std::nullopt},
      {"Description", "—", false, std::nullopt},
      {"Grid version", "6.1", false, std::nullopt},
      {"Song", "tune.ogg", false, std::nullopt},
      {"Song offset", "-1.5", false, std::nullopt},
      {"Duration", "4,800", false, std::nullopt},
      {"Lines", "4", true, std::nullopt},
      {"Standard", "2", false, std::nullopt},
      {"Acceleration", "1", false, std::nullopt},
      {"Scenery", "1", false, std::nullopt},
      {"Bounds", "", false, std::nullopt},
      {"left", "-10", false, std::nullopt, true},
      {"right", "300", false, std::nullopt, true},
      {"top", "-40", false, std::nullopt, true},
      {"bottom", "2", false, std::nullopt, true},
      {"Riders", "1", true, std::nullopt},
      {"Rider 1", "", false, std::nullopt},
      {"start", "(1, 2)", false, std::nullopt, true},
      {"velocity", "—", false, std::nullopt, true},
      {"remount", "yes", false, std::nullopt, true},
      {"Layers", "1", true, std::nullopt},
      {"Layer 7", "ground", false, Rgb{255, 0, 0}},
      {"shown", "visible", false, std::nullopt, true},
      {"folder", "1", false, std::nullopt, true},
      {"Folders", "1", true, std::nullopt},
      {"Folder 1", "unnamed", false, std::nullopt},
      {"shown", "hidden", false, std::nullopt, true},
  };
  const Track track = std::move(builder).build();
  EXPECT_EQ(inspector_rows(track), want);
  EXPECT_EQ(timeline_text(track), "Duration 4,800");
  EXPECT_EQ(timeline_text(TrackBuilder{}.build()), "No duration in this track");
}

TEST(ApplicationView, StatusSaysLoadingThenNamesTheFileOfAFailureUntilASuccess) {
  std::ostringstream out;
  Application app(out);
  const auto bad = open(app, "/tracks/x.trk");
  EXPECT_EQ(app.status(), "Loading x.trk…");
  app.handle_message(
      failed(bad, "/tracks/x.trk", LoadTrackError{LoadTrackError::UnsupportedExtension{"png"}}));
  // Standard output keeps the line as it was; the status bar names the file and says it in
  // words, with the line beneath for its tooltip until the status changes.
  EXPECT_EQ(out.str(), "Parse error occurred on load: UnsupportedExtension(\"png\")\n");
  EXPECT_EQ(app.status(), "x.trk is not a track: its name ends in .png, not .trk or .json");
  EXPECT_EQ(app.status_detail(), "Parse error occurred on load: UnsupportedExtension(\"png\")");
  const auto good = open(app, "/tracks/hill.json");
  EXPECT_EQ(app.status(), "Loading hill.json…");
  EXPECT_EQ(app.status_detail(), "");
  app.handle_message(loaded(good, "/tracks/hill.json", track_with_lines(2, 0)));
  EXPECT_EQ(app.status(), "hill.json — 2 lines, loaded in 0.25 s");

  // A failure line as long as a file's megabyte-long version string is cut in the status bar.
  const std::string huge(1'000'000, 'v');
  app.handle_message(failed(open(app, "big.json"), "big.json",
                            LoadTrackError{LoadTrackError::UnsupportedExtension{huge}}));
  // Limits count characters, while size() counts bytes. The status also holds the file's name and
  // the sentence around the cut text, so the bound is wider than the limit itself.
  EXPECT_LT(app.status().size(), 2 * shown_characters);
  EXPECT_TRUE(app.status().starts_with("big.json is not a track: its name ends in .vvv"))
      << app.status();
  // A UTF-8 character takes at most four bytes, so four times the character limit bounds the size
  // whatever the text holds.
  EXPECT_LE(app.status_detail().size(), 4 * tooltip_characters);
  EXPECT_TRUE(app.status_detail().ends_with("…"));
}

// Each way a load can fail reads as a plain sentence after the file's name.
TEST(ApplicationView, FailedLoadsInWords) {
  using zandolo::format_json::JsonReadError;
  using zandolo::format_trk::TrkOtherError;
  using zandolo::format_trk::TrkReadError;
  // A parser's error sits two levels deep: inside a LoadTrackError, which in turn is one of the
  // things a LoadFailure can hold, next to plain IO errors. The two helpers do this wrapping so
  // that the table stays readable.
  const auto trk = [](TrkReadError error) {
    return LoadFailure{LoadTrackError{LoadTrackError::TrkParsing{std::move(error)}}};
  };
  const auto json = [](JsonReadError error) {
    return LoadFailure{LoadTrackError{LoadTrackError::JsonParsing{std::move(error)}}};
  };
  JsonReadError bad_json;
  bad_json.other.parse = {"missing a value", 3, 7};
  JsonReadError bad_text;
  bad_text.other.kind = zandolo::format_json::JsonOtherError::Kind::Utf8;
  const struct {
    LoadFailure failure;
    std::string_view words;
  } cases[] = {
      {IoErrorKind::NotFound, "was not found"},
      {IoErrorKind::PermissionDenied, "cannot be read: permission denied"},
      {IoErrorKind::IsADirectory, "is a folder, not a track"},
      {IoErrorKind::NotARegularFile,
       "is not a regular file (a pipe, a device or a socket), so it is not read"},
      {IoErrorKind::FileTooLarge, "is too large to open"},
      {IoErrorKind::OutOfMemory, "does not fit in the memory left"},
      {IoErrorKind::Other, "cannot be read: something unexpected went wrong"},
      {LoadTrackError{LoadTrackError::EmptyExtension{}},
       "has no extension: a track's name ends in .trk or .json"},
      {LoadTrackError{LoadTrackError::UnsupportedExtension{"png"}},
       "is not a track: its name ends in .png, not .trk or .json"},
      {trk(TrkReadError::end_of_data()), "ends too early: the file is cut short or is not a track"},
      {trk(TrkReadError::with_text(TrkReadError::Kind::InvalidMagicNumber, "[00]")),
       "is not a .trk track: it does not start as one"},
      {trk(TrkReadError::with_text(TrkReadError::Kind::UnsupportedTrackVersion, "9")),
       "is a .trk track of a version this studio does not read (\"9\")"},
      {trk(TrkReadError::with_text(TrkReadError::Kind::UnsupportedLineType, "\n7")),
       "has a line of an unknown type (\"\\n7\")"},
      {trk(TrkReadError::number(TrkOtherError::Kind::IntegerRange, "256")),
       "has a number out of range (\"256\")"},
      {trk(TrkReadError::other_error(TrkOtherError::Kind::Cancelled)),
       "was not loaded: the load was stopped"},
      {json(bad_json), "is not valid JSON (line 3, column 7)"},
      {json(bad_text), "is not valid UTF-8 text"},
      {json(JsonReadError{JsonReadError::Kind::UnsupportedGridVersion, "7.0", {}}),
       "uses a grid version this studio does not read (\"7.0\")"},
  };
  // Text taken from a file is escaped before it is quoted. The line type that holds a real newline
  // must appear with a visible backslash and n, or the sentence would break over two lines in the
  // status bar.
  for (const auto& c : cases) EXPECT_EQ(failure_words(c.failure), c.words);
  EXPECT_EQ(failure_status("/tracks/example.trk", trk(TrkReadError::end_of_data())),
            "example.trk ends too early: the file is cut short or is not a track");
}

// The studio shows texts through the one escaper the tool uses too; its cases live with it.
TEST(ApplicationView, VisibleTextIsTheSharedEscaper) {
  // These bytes encode U+202E, which makes the text after it run from right to left and so can
  // disguise the end of a file name. It is spelled out instead of being passed on to the screen.
  EXPECT_EQ(visible_text("\xE2\x80\xAEkrt.exe", 100), "\\u{202e}krt.exe");
  // The invalid byte becomes one replacement character and counts as one of the five allowed: b,
  // a, d, the replacement and the dot. The ellipsis comes on top of the limit.
  EXPECT_EQ(visible_text("bad\xFF.trk", 5), "bad\uFFFD.…");
}

// A tooltip keeps a text's lines and, cut, its start and its end.
TEST(ApplicationView, TooltipKeepsLineBreaksAndEndsWithTheText) {
  // The limit is split between the two ends and the ellipsis is added to it: with 10, five
  // characters stay in front and the last five, "aaEND", behind. With 12, "first" and its break
  // fill the front half, and a break with "third" the back half. Characters are counted, not
  // bytes, so a limit of 4 keeps two Japanese characters at each end. A carriage return before a
  // newline is dropped, while a lone one is spelled out.
  const struct {
    std::string text;
    std::size_t most;
    std::string want;
  } cases[] = {
      {"one\ntwo", 100, "one\ntwo"},
      {"dos\r\nline\n", 100, "dos\nline\n"},
      {"lone\rreturn", 100, "lone\\rreturn"},
      {"\xE2\x80\xAEkrt\n\x1b[2J", 100, "\\u{202e}krt\n\\u{1b}[2J"},
      {std::string(3000, 'a') + "END", 10, "aaaaa…aaEND"},
      {std::string(3000, 'a') + "\xFF", 6, "aaa…aa\uFFFD"},
      {"日本語のテキスト", 4, "日本…スト"},
      {"first\nsecond\nthird", 12, "first\n…\nthird"},
      {"", 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tooltip_text(c.text, c.most), c.want) << c.text;

  // Many short lines: the first and the last of them, the rest left out in the middle.
  std::string many;
  for (int i = 0; i < 500; ++i) many += std::to_string(i) + "\n";
  std::vector<std::string> lines;
  // getline gives no empty line after a final break. The extra newline makes the empty last line
  // of the tooltip come out too, so that it is counted and can be checked.
  std::istringstream shown(tooltip_text(many, tooltip_characters) + "\n");
  for (std::string line; std::getline(shown, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), tooltip_lines);
  EXPECT_EQ(lines.front(), "0");
  EXPECT_EQ(lines[tooltip_lines / 2], "…");
  EXPECT_EQ(lines.back(), "");  // the text ends with a break

  // A description shown whole on its row still gets a tooltip that breaks its lines.
  TrackBuilder builder;
  builder.solid_lines.resize(1);
  builder.set_description("Ride down\nthen jump");
  const std::vector<InspectorRow> rows = inspector_rows(std::move(builder).build());
  // Finds the row by its label, so the test does not depend on how many rows come before it.
  const auto row = std::ranges::find(rows, "Description", &InspectorRow::label);
  ASSERT_NE(row, rows.end());
  // The row has a single line, so the break is shown there as a visible backslash and n; the
  // tooltip has room for the real one.
  EXPECT_EQ(row->value, "Ride down\\nthen jump");
  EXPECT_EQ(row->tooltip, "Ride down\nthen jump");
}

TEST(ApplicationView, ZoomAsAPlainPercentage) {
  // The zoom is a power of two: the percentage is 100 times 2 to the zoom, so 1 gives 200 and -1.7
  // gives 30.8, shown as 31. Below ten, two significant digits are kept: -5 gives 3.125, shown as
  // 3.1. The last case is 9.96 percent, which rounds up across that border and must read 10, not
  // 10.0.
  const std::pair<double, std::string_view> cases[] = {
      {0.0, "Zoom 100%"},        {1.0, "Zoom 200%"},
      {-1.7, "Zoom 31%"},        {20.0, "Zoom 104,857,600%"},
      {-5.0, "Zoom 3.1%"},       {-10.0, "Zoom 0.098%"},
      {-20.0, "Zoom 0.000095%"}, {std::log2(0.0996), "Zoom 10%"},
  };
  for (const auto& [zoom, want] : cases) EXPECT_EQ(zoom_text(zoom), want) << zoom;
}

TEST(ApplicationView, TrackNamesAreTheLoadersExactExtensions) {
  for (const std::string_view name : {"a.trk", "b.json", "x.y.trk", "\xFF.json"})
    EXPECT_TRUE(is_track_name(name)) << name;
  // Case counts, and the extension must be the very end of the name. A name that is nothing but
  // ".trk" has no extension, just as the loader sees it.
  for (const std::string_view name : {"x.JSON", "x.Trk", ".trk", "trk", "a.trk~", "a.png", ""})
    EXPECT_FALSE(is_track_name(name)) << name;
}

TEST(ApplicationView, BigListsShowTheirFirstEntriesAndCountTheRest) {
  TrackBuilder builder;
  builder.solid_lines.resize(1);
  builder.riders.resize(300'000);
  builder.layers.resize(1'000'000);
  for (std::size_t i = 0; i < builder.layers.size(); ++i) builder.layers[i].id = std::uint32_t(i);
  builder.layer_folders.resize(listed_entries);
  builder.set_title(std::string(50'000'000, 't') + "end");
  const Track track = std::move(builder).build();
  const std::vector<InspectorRow> rows = inspector_rows(track);
  const auto find = [&](std::string_view label) {
    return std::find_if(rows.begin(), rows.end(),
                        [&](const InspectorRow& r) { return r.label == label; });
  };
  ASSERT_NE(find("Title"), rows.end());
  EXPECT_EQ(find("Title")->value, std::string(shown_characters, 't') + "…");
  // The tooltip keeps half of its characters from the start and half from the end. The closing
  // "end" takes three of the back half, hence three fewer t's there.
  EXPECT_EQ(find("Title")->tooltip, std::string(tooltip_characters / 2, 't') + "…" +
                                        std::string(tooltip_characters / 2 - 3, 't') + "end");
  EXPECT_EQ(find("Riders")->value, "300,000");
  EXPECT_EQ(find("Layers")->value, "1,000,000");
  // Rows labelled with an ellipsis tell how many entries were left out. 300,000 riders with
  // 299,900 left out means that a hundred are listed, and the layers work out the same.
  std::vector<std::string> counted;
  for (const InspectorRow& r : rows)
    if (r.label == "…") counted.push_back(r.value);
  // Exactly as many folders as are listed need no count.
  EXPECT_EQ(counted, (std::vector<std::string>{"299,900 more riders", "999,900 more layers"}));
  // The number of rows must follow the listing limit and not the size of the track. A listed rider
  // takes four rows, a layer up to three and a folder two, nine together, which leaves room for
  // the titles and the facts about the track.
  EXPECT_LT(rows.size(), 10 * listed_entries);
}
