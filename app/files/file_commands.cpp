/*
 * Loads and saves one arpeggio file: get a name, remember its folder, encode the name, pass it to
 * the file layer with the records, then report. An empty name ends either command before anything
 * changes. Failures become a warning with name and reason, while success tells the window which
 * file is in use. Loading and saving share the context's file_folder, so each dialog starts where
 * the last chosen file was. load_named_arp_file does the work after the dialog, so a caller that
 * already has a name can start there.
 */
#include "app/files/file_commands.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "app/files/local_file_name.h"
#include "app/main_window/message_box.h"
#include "app/main_window/window_context.h"
#include "app/main_window/window_services.h"
#include "engine/records.h"
#include "files/arp_file.h"
#include "files/file_format.h"
#include "files/file_problem.h"
#include "resources/command_ids.h"

namespace tarvel {
namespace {

void remember_folder_of(WindowContext& context, const QString& name) {
  // Stored as an absolute path, so a relative name still leads to the same folder if the working
  // directory changes: "a.arp" named while in /music stores "/music".
  context.file_folder = QFileInfo(name).absolutePath();
}

// The message's own text, the file, and why.
QString with_file_name(const char* text, const QString& name,
                       const std::string& why) {
  // The three parts arrive in different encodings: the fixed text is Latin-1, the name is already
  // Unicode, and the reason is in the locale's encoding.
  return QString::fromLatin1(text) + QLatin1Char('\n') +
         QDir::toNativeSeparators(name) + QLatin1Char('\n') +
         QString::fromLocal8Bit(why);
}

QString run_real_dialog(const FileDialogRequest& request) {
  // The dialog has the owner as parent, but the unique_ptr deletes it on return, so dialogs do not
  // pile up on the window.
  const std::unique_ptr<QFileDialog> dialog = make_arp_file_dialog(request);
  if (dialog->exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog->selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

QString ask_name(WindowContext& context, QWidget* owner, FileDialogKind kind) {
  const FileDialogRequest request{owner, kind, context.file_folder};
  // A chooser in the context takes the place of the dialog and gets the same request, starting
  // folder included.
  if (context.file_name_chooser) return context.file_name_chooser(request);
  return run_real_dialog(request);
}

bool is_program_number(int program) {
  return program >= 0 && program < kProgramCount;
}

}  // namespace

std::unique_ptr<QFileDialog> make_arp_file_dialog(
    const FileDialogRequest& request) {
  auto dialog = std::make_unique<QFileDialog>(request.owner);
  // Qt's own dialog on every desktop, so that the default extension and
  // the question before replacing a file never depend on the desktop's.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setNameFilters({kArpFilesFilter, kAllFilesFilter});
  dialog->selectNameFilter(kArpFilesFilter);
  dialog->setDefaultSuffix(kArpExtension);
  if (!request.folder.isEmpty()) dialog->setDirectory(request.folder);
  if (request.kind == FileDialogKind::Open) {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Opening accepts only a file that exists; saving, below, must also accept a new name.
    dialog->setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The option is a negative one: false keeps the question before replacing a file.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
  }
  return dialog;
}

QString ask_open_name(WindowContext& context, QWidget* owner) {
  return ask_name(context, owner, FileDialogKind::Open);
}

QString ask_save_name(WindowContext& context, QWidget* owner) {
  return ask_name(context, owner, FileDialogKind::Save);
}

void run_load_file_command(WindowServices& window) {
  run_load_file_command(window, *get_pointer_to_dll_data(),
                        get_pointer_to_arp_note_data_in_dll());
}

void run_load_file_command(WindowServices& window, DllData& data,
                           ArpObject* objects) {
  const QString name = ask_open_name(window.context(), window.window_widget());
  if (name.isEmpty()) return;
  load_named_arp_file(window, name, data, objects);
}

bool load_named_arp_file(WindowServices& window, const QString& name,
                         DllData& data, ArpObject* objects) {
  WindowContext& context = window.context();
  // Remembered before the load, so a file that fails to load still moves the next dialog to its
  // folder.
  remember_folder_of(context, name);
  const std::string path = local_file_name(name);
  const LoadResult result =
      load_arp_file(context.file_layer, path, data, objects);
  // Worked out for every result, before the switch, so that both warnings can use it; after a
  // successful load it goes unused.
  const std::string why = why_not_loaded(path, result, kArpFileBytes);
  switch (result) {
    case LoadResult::Loaded: break;
    case LoadResult::Missing:
    case LoadResult::Unreadable:
      show_warning(window.window_widget(),
                   with_file_name(kCouldNotOpenFile, name, why));
      return false;
    // A FIFO, a folder or a device is no arpeggio file either.
    case LoadResult::NotAFile:
    case LoadResult::WrongType:
    case LoadResult::EndedEarly:
      show_warning(window.window_widget(),
                   with_file_name(kWrongFileType, name, why));
      return false;
  }
  // Reached only after a successful load, so a failed one leaves the window's file in use as it
  // was.
  window.arp_file_in_use(name);
  // The program menu's command sets the program again and sends it.
  const int program = data.program;
  // A loaded program of 5 sends command 301 + 5 = 306. A program outside the range sends nothing,
  // yet the load still counts as done.
  if (is_program_number(program))
    window.send_command(kCmdFirstProgram + program);
  return true;
}

void run_save_file_command(WindowServices& window) {
  run_save_file_command(window, *get_pointer_to_dll_data(),
                        get_pointer_to_arp_note_data_in_dll());
}

void run_save_file_command(WindowServices& window, const DllData& data,
                           const ArpObject* objects) {
  WindowContext& context = window.context();
  const QString name = ask_save_name(context, window.window_widget());
  if (name.isEmpty()) return;
  remember_folder_of(context, name);
  const std::string path = local_file_name(name);
  const SaveResult result =
      save_arp_file(context.file_layer, path, data, objects);
  // Every result but Saved warns, and the window then does not take the new name as its file in
  // use.
  if (result != SaveResult::Saved)
    show_warning(
        window.window_widget(),
        with_file_name(kCouldNotSaveFile, name, why_not_saved(path, result)));
  else
    window.arp_file_in_use(name);
}

}  // namespace tarvel
