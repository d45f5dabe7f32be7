// Load File and Save File as the menu runs them: the dialog's answer, the
// messages, the program change after a load, and the real file dialog's
// extension and replace question.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include "files/arp_file.h"
#include "files/setup_file.h"
#include "resources/command_ids.h"
#include "tests/app/files/file_window_fixture.h"

namespace tarvel::testing {
namespace {

using FileCommandsTest = FileWindowTest;

// A saved arpeggio file with unusual settings, program 5 on channel 2.
struct Song : Records {
  Song() {
    set_unusual_values();
    data.program = 5;
    data.last_channel = 2;
    // Set through set_tempo rather than by assignment, so that the tick increment matches the
    // tempo when both are compared after a load.
    set_tempo(data, 15000);
  }
};

TEST_F(FileCommandsTest, LoadingSendsTheLoadedProgramOnTheLoadedChannel) {
  const Song song;
  FileLayer layer;
  ASSERT_EQ(save_arp_file(layer, folder_ / "song.arp", song.data, song.objects),
            SaveResult::Saved);
  // The port is opened before the load because the program change goes out during it.
  open_output();
  names_.push_back(file("song.arp"));
  load();
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].kind, FileDialogKind::Open);
  EXPECT_EQ(requests_[0].owner, &window_.widget_);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(window_.sent_commands, std::vector<int>{kCmdFirstProgram + 5});
  // A MIDI program change with the status in the lowest byte: C2 is a program change on channel 2
  // counted from 0, and the next byte is program 5.
  EXPECT_EQ(backend_.sent_messages(), std::vector<uint32_t>{0x0005C2});
  EXPECT_EQ(records_.data.tempo_x100, 15000);
  EXPECT_EQ(records_.data.tick_increment, 3932);
  EXPECT_TRUE(same_arp_settings(records_.snapshot(), song.snapshot()));
}

TEST_F(FileCommandsTest, WithoutAnOutputPortLoadingSendsNothing) {
  const Song song;
  FileLayer layer;
  ASSERT_EQ(save_arp_file(layer, folder_ / "song.arp", song.data, song.objects),
            SaveResult::Saved);
  // No output is opened here. The program must still be stored, so a missing port costs the
  // message and not the setting.
  names_.push_back(file("song.arp"));
  load();
  EXPECT_TRUE(backend_.sent().empty());
  EXPECT_EQ(records_.data.program, 5);
}

TEST_F(FileCommandsTest, AProgramOutsideTheMenuIsKeptAndSendsNothing) {
  // MIDI programs run from 0 to 127, so these lie just above, far above and below the range. The
  // value is kept as loaded and not clamped, and no menu command is run for it.
  for (int16_t program : {128, 300, -1}) {
    SCOPED_TRACE(program);
    Song song;
    song.data.program = program;
    FileLayer layer;
    ASSERT_EQ(
        save_arp_file(layer, folder_ / "song.arp", song.data, song.objects),
        SaveResult::Saved);
    open_output();
    names_.push_back(file("song.arp"));
    window_.sent_commands.clear();
    load();
    EXPECT_TRUE(window_.sent_commands.empty());
    EXPECT_TRUE(backend_.sent().empty());
    EXPECT_EQ(records_.data.program, program);
    // Each pass opens an output of its own, so this one is closed and its handle cleared before
    // the next.
    backend_.close_output(records_.data.midi_out);
    records_.data.midi_out = nullptr;
  }
}

// The box keeps its short text and adds the file and why.
QString box_text(const char* text, const QString& name, const char* why) {
  // Three lines: the short text, the path with the platform's separators, and the reason.
  return QString::fromLatin1(text) + "\n" + QDir::toNativeSeparators(name) +
         "\n" + QString::fromLatin1(why);
}

TEST_F(FileCommandsTest, AForeignOrShortFileSaysWrongTypeAndChangesNothing) {
  FileLayer layer;
  const Song other;
  ASSERT_EQ(save_setup(layer, folder_ / "arpeggio.set", other.data,
                       other.objects, {}),
            SaveResult::Saved);
  ASSERT_EQ(
      save_arp_file(layer, folder_ / "whole.arp", other.data, other.objects),
      SaveResult::Saved);
  const Bytes whole = read_bytes(folder_ / "whole.arp");
  // The first 200 bytes of a real file, so its beginning is right and only the length can be the
  // reason for refusing it.
  write_bytes(folder_ / "short.arp", Bytes(whole.begin(), whole.begin() + 200));
  write_bytes(folder_ / "empty.arp", {});
  std::filesystem::create_directory(folder_ / "folder.arp");
  // Opening a FIFO for reading normally waits for a writer, and none comes here. The load has to
  // refuse it without such a wait, or the test would hang.
  ASSERT_EQ(::mkfifo((folder_ / "fifo.arp").c_str(), 0600), 0);

  struct Case {
    const char* name;
    const char* why;
  };
  const Case cases[] = {
      {"arpeggio.set", "Wrong magic number: it is not a file of this kind."},
      {"short.arp", "It is too short: 200 bytes of 318."},
      {"empty.arp", "It is too short: 0 bytes of 318."},
      {"folder.arp", "It is a folder, not a regular file."},
      {"fifo.arp", "It is a FIFO, not a regular file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    // Taken anew for each file, so a row is compared with the settings just before its own load.
    const StoredSettings before = records_.snapshot();
    names_.push_back(file(c.name));
    load();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, box_text(kWrongFileType, file(c.name), c.why))
        << boxes_[0].text.toStdString();
    EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
    EXPECT_EQ(boxes_[0].owner, &window_.widget_);
    EXPECT_TRUE(same_settings(records_.snapshot(), before));
    EXPECT_TRUE(window_.sent_commands.empty());
  }
}

TEST_F(FileCommandsTest, CancellingChangesNothingAndSaysNothing) {
  const StoredSettings before = records_.snapshot();
  // No name has been queued, so this dialog and the one for the save below both end as cancelled.
  load();
  Song song;
  save(song);
  EXPECT_EQ(requests_.size(), 2u);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(window_.sent_commands.empty());
  EXPECT_TRUE(same_settings(records_.snapshot(), before));
  // The folder must still be empty: a cancelled save may not leave even an empty or temporary file
  // behind.
  EXPECT_TRUE(QDir(file("")).isEmpty());
}

// A load or a save that fails must never look like one that worked.
TEST_F(FileCommandsTest, AFileThatCannotBeOpenedOrWrittenIsReportedByName) {
  // A regular file that one row uses as if it were a folder; saving to plain/song.arp then fails
  // with the system's "Not a directory".
  write_bytes(folder_ / "plain", {1});
  const Song song;
  std::filesystem::create_directory(folder_ / "folder.arp");
  struct Case {
    bool saving;
    std::string name;
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {false, "no such file.arp", kCouldNotOpenFile, "There is no such file."},
      {true, "plain/song.arp", kCouldNotSaveFile, "Not a directory."},
      {true, "no such folder/deeper/song.arp", kCouldNotSaveFile,
       "No such file or directory."},
      {true, "folder.arp", kCouldNotSaveFile,
       "It is a folder, not a regular file, and it is left as it is."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    const StoredSettings before = records_.snapshot();
    names_.push_back(file(c.name));
    if (c.saving)
      save(song);
    else
      load();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, box_text(c.text, file(c.name), c.why))
        << boxes_[0].text.toStdString();
    EXPECT_EQ(boxes_[0].icon, BoxIcon::Warning);
    EXPECT_EQ(boxes_[0].owner, &window_.widget_);
    EXPECT_TRUE(same_settings(records_.snapshot(), before));
    EXPECT_TRUE(window_.sent_commands.empty());
  }
  // The failed save below this name must not have touched the file itself.
  EXPECT_EQ(read_bytes(folder_ / "plain"), Bytes{1});
}

TEST_F(FileCommandsTest, EachDialogStartsInTheFolderOfTheFileLastChosen) {
  const std::filesystem::path songs = folder_ / "songs";
  const std::filesystem::path saved = folder_ / "saved";
  std::filesystem::create_directories(songs);
  std::filesystem::create_directories(saved);
  FileLayer layer;
  const Song song;
  ASSERT_EQ(save_arp_file(layer, songs / "a.arp", song.data, song.objects),
            SaveResult::Saved);
  names_.push_back(file("songs/a.arp"));
  load();
  names_.push_back(file("saved/b.arp"));
  save(song);
  load();  // cancelled: the folder stays
  load();
  ASSERT_EQ(requests_.size(), 4u);
  // Loading and saving share one remembered folder. The first dialog has none, the save starts in
  // songs where the load was, and both later loads start in saved, since the cancelled one does
  // not change it.
  const QString none;
  const QString expected[] = {none, file("songs"), file("saved"),
                              file("saved")};
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(requests_[i].folder, expected[i]) << i;

  // The real dialog opens there.
  const std::unique_ptr<QFileDialog> dialog = make_arp_file_dialog(
      {&window_.widget_, FileDialogKind::Open, file("songs")});
  EXPECT_EQ(dialog->directory().absolutePath(), file("songs"));
}

TEST_F(FileCommandsTest, SavingWritesTheChosenFile) {
  const Song song;
  names_.push_back(file("song.arp"));
  save(song);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].kind, FileDialogKind::Save);
  EXPECT_EQ(requests_[0].owner, &window_.widget_);
  // The size of a whole arpeggio file, the same 318 that the message for a short file names.
  EXPECT_EQ(read_bytes(folder_ / "song.arp").size(), 318u);

  names_.push_back(file("song.arp"));
  load();
  EXPECT_TRUE(same_arp_settings(records_.snapshot(), song.snapshot()));
}

// The real dialog, driven as a user would: the folder, the typed name,
// Save or Open.
QString choose_in_real_dialog(const FileDialogRequest& request,
                              const QString& folder, const QString& typed) {
  // The dialog is not run with exec: the folder and name are set and accept is called directly, so
  // no user is needed.
  const std::unique_ptr<QFileDialog> dialog = make_arp_file_dialog(request);
  dialog->setDirectory(folder);
  dialog->selectFile(typed);
  // What the Save or Open button does.
  QMetaObject::invokeMethod(dialog.get(), "accept", Qt::DirectConnection);
  // A dialog that refused the name and stayed open has not been accepted either, so it gives the
  // same empty name as a cancelled one.
  if (dialog->result() != QDialog::Accepted) return {};
  return dialog->selectedFiles().value(0);
}

TEST_F(FileCommandsTest, TheSaveDialogAppendsArpToANameTypedWithoutOne) {
  window_.context().file_name_chooser =
      [this](const FileDialogRequest& request) {
        // The name has no extension, so the .arp of the file read below can only come from the
        // dialog's default suffix.
        return choose_in_real_dialog(request, file(""), "my song");
      };
  save(Song{});
  EXPECT_EQ(read_bytes(folder_ / "my song.arp").size(), 318u);
}

TEST_F(FileCommandsTest, TheDialogsOfferArpeggioFilesFirstThenAllFiles) {
  for (FileDialogKind kind : {FileDialogKind::Open, FileDialogKind::Save}) {
    const std::unique_ptr<QFileDialog> dialog =
        make_arp_file_dialog({&window_.widget_, kind, {}});
    EXPECT_EQ(dialog->nameFilters(),
              (QStringList{"Arpeggio Files (*.arp)", "All Files (*.*)"}));
    EXPECT_EQ(dialog->selectedNameFilter(), "Arpeggio Files (*.arp)");
    EXPECT_EQ(dialog->defaultSuffix(), "arp");
  }
}

// Answers the box the dialog shows next: the question before replacing a
// file, or the complaint about a file that is not there.
void answer_replace_question(QMessageBox::StandardButton answer,
                             QString* question) {
  // Has to be called before the dialog is accepted. The box runs its own event loop and holds up
  // the caller, and the timer fires inside that loop to press the button.
  QTimer::singleShot(0, [answer, question] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // With no box on the screen the text stays empty, and the caller's check for the file name
    // then fails.
    if (!box) return;
    *question = box->text();
    box->button(answer)->click();
  });
}

TEST_F(FileCommandsTest, TheSaveDialogAsksBeforeReplacingAFile) {
  write_bytes(folder_ / "old.arp", {1, 2, 3});
  struct Case {
    QMessageBox::StandardButton answer;
    // Compared only after No; after Yes the size of the new file is checked instead.
    Bytes left;
  };
  // No comes first because it leaves the three bytes in place, so the file is still there to be
  // asked about when Yes replaces it.
  const Case cases[] = {{QMessageBox::No, {1, 2, 3}},
                        {QMessageBox::Yes, Bytes{}}};
  for (const Case& c : cases) {
    QString question;
    window_.context().file_name_chooser =
        [&](const FileDialogRequest& request) {
          // The answer is set up first, since the next call does not return until the question has
          // been answered.
          answer_replace_question(c.answer, &question);
          return choose_in_real_dialog(request, file(""), "old");
        };
    save(Song{});
    EXPECT_TRUE(question.contains("old.arp")) << question.toStdString();
    const Bytes now = read_bytes(folder_ / "old.arp");
    if (c.answer == QMessageBox::No) {
      EXPECT_EQ(now, c.left);
    } else {
      EXPECT_EQ(now.size(), 318u);
    }
  }
}

TEST_F(FileCommandsTest, TheOpenDialogTakesOnlyAFileThatExists) {
  write_bytes(folder_ / "there.arp", {1});
  const FileDialogRequest request{&window_.widget_, FileDialogKind::Open, {}};
  EXPECT_EQ(choose_in_real_dialog(request, file(""), "there.arp"),
            file("there.arp"));
  // The dialog says the file is not there and stays open.
  QString complaint;
  // Ok only closes the complaint. The dialog itself is still not accepted, which is why the chosen
  // name comes back empty.
  answer_replace_question(QMessageBox::Ok, &complaint);
  EXPECT_TRUE(
      choose_in_real_dialog(request, file(""), "missing.arp").isEmpty());
  EXPECT_TRUE(complaint.contains("missing.arp")) << complaint.toStdString();
}

}  // namespace
}  // namespace tarvel::testing
