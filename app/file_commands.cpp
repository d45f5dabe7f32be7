#include "app/file_commands.h"

#include <QFileDialog>
#include <QStringList>

#include "app/app_file_layer.h"
#include "app/command_ids.h"
#include "app/message_box.h"
#include "app/window_services.h"
#include "engine/records.h"
#include "files/arp_file.h"

namespace tarvel {
namespace {

FileNameChooser& installed_chooser() {
  static FileNameChooser chooser;
  return chooser;
}

QString run_real_dialog(const FileDialogRequest& request) {
  const std::unique_ptr<QFileDialog> dialog = make_arp_file_dialog(request);
  if (dialog->exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog->selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

QString ask_name(QWidget* owner, FileDialogKind kind) {
  const FileDialogRequest request{owner, kind};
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

void run_load_file_command(WindowServices& window) {
  run_load_file_command(window, *get_pointer_to_dll_data(),
                        get_pointer_to_arp_note_data_in_dll());
}

void run_load_file_command(WindowServices& window, DllData& data,
                           ArpObject* objects) {
  const QString name = ask_open_name(window.window_widget());
  if (name.isEmpty()) return;
  const LoadResult result =
      load_arp_file(app_file_layer(), local_file_name(name), data, objects);
  switch (result) {
    case LoadResult::Loaded: break;
    case LoadResult::Missing:
    case LoadResult::Unreadable:
      return;  // not reported
    // A FIFO, a folder or a device is no arpeggio file either.
    case LoadResult::NotAFile:
    case LoadResult::WrongType:
    case LoadResult::EndedEarly:
      show_warning(window.window_widget(), kWrongFileType);
      return;
  }
  // The program menu's command sets the program again and sends it.
  const int program = data.program;
  if (is_program_number(program))
    window.send_command(kCmdFirstProgram + program);
}

void run_save_file_command(WindowServices& window) {
  run_save_file_command(window, *get_pointer_to_dll_data(),
                        get_pointer_to_arp_note_data_in_dll());
}

void run_save_file_command(WindowServices& window, const DllData& data,
                           const ArpObject* objects) {
  const QString name = ask_save_name(window.window_widget());
  if (name.isEmpty()) return;
  // A file that cannot be written is not reported; the old file, if any,
  // stays as it was.
  save_arp_file(app_file_layer(), local_file_name(name), data, objects);
}

}  // namespace tarvel
