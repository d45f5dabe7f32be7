#include "app/files/file_commands.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "app/files/app_file_layer.h"
#include "app/main_window/message_box.h"
#include "app/main_window/window_services.h"
#include "engine/records.h"
#include "files/arp_file.h"
#include "files/file_format.h"
#include "files/file_problem.h"
#include "resources/command_ids.h"

namespace tarvel {
namespace {

FileNameChooser& installed_chooser() {
  static FileNameChooser chooser;
  return chooser;
}

QString& remembered_folder() {
  static QString folder;
  return folder;
}

void remember_folder_of(const QString& name) {
  remembered_folder() = QFileInfo(name).absolutePath();
}

// The message's own text, the file, and why.
QString with_file_name(const char* text, const QString& name,
                       const std::string& why) {
  return QString::fromLatin1(text) + QLatin1Char('\n') +
         QDir::toNativeSeparators(name) + QLatin1Char('\n') +
         QString::fromLocal8Bit(why);
}

QString run_real_dialog(const FileDialogRequest& request) {
  const std::unique_ptr<QFileDialog> dialog = make_arp_file_dialog(request);
  if (dialog->exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog->selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

QString ask_name(QWidget* owner, FileDialogKind kind) {
  const FileDialogRequest request{owner, kind, remembered_folder()};
  if (installed_chooser()) return installed_chooser()(request);
  return run_real_dialog(request);
}

bool is_program_number(int program) {
  return program >= 0 && program < kProgramCount;
}

}  // namespace

void set_file_name_chooser(FileNameChooser chooser) {
  installed_chooser() = std::move(chooser);
}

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
    dialog->setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
  }
  return dialog;
}

QString ask_open_name(QWidget* owner) {
  return ask_name(owner, FileDialogKind::Open);
}

QString ask_save_name(QWidget* owner) {
  return ask_name(owner, FileDialogKind::Save);
}

QString last_file_folder() {
  return remembered_folder();
}

void forget_last_file_folder() {
  remembered_folder().clear();
}

void run_load_file_command(WindowServices& window) {
  run_load_file_command(window, *get_pointer_to_dll_data(),
                        get_pointer_to_arp_note_data_in_dll());
}

void run_load_file_command(WindowServices& window, DllData& data,
                           ArpObject* objects) {
  const QString name = ask_open_name(window.window_widget());
  if (name.isEmpty()) return;
  load_named_arp_file(window, name, data, objects);
}

bool load_named_arp_file(WindowServices& window, const QString& name,
                         DllData& data, ArpObject* objects) {
  remember_folder_of(name);
  const std::string path = local_file_name(name);
  const LoadResult result =
      load_arp_file(app_file_layer(), path, data, objects);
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
  window.arp_file_in_use(name);
  // The program menu's command sets the program again and sends it.
  const int program = data.program;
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
  const QString name = ask_save_name(window.window_widget());
  if (name.isEmpty()) return;
  remember_folder_of(name);
  const std::string path = local_file_name(name);
  const SaveResult result =
      save_arp_file(app_file_layer(), path, data, objects);
  if (result != SaveResult::Saved)
    show_warning(
        window.window_widget(),
        with_file_name(kCouldNotSaveFile, name, why_not_saved(path, result)));
  else
    window.arp_file_in_use(name);
}

}  // namespace tarvel
