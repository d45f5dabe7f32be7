// The File menu's Load File (105) and Save File (106): a file dialog for
// the name, then one arpeggio file read into or written from the engine's
// records. Window thread only.
//
// The main window's command handler calls run_load_file_command and then
// refresh_panels, so every control shows what was loaded; it calls
// run_save_file_command for Save File.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

namespace tarvel {

struct ArpObject;
struct DllData;
class WindowServices;
struct WindowContext;

inline constexpr const char* kWrongFileType = "Wrong or old file type!";
inline constexpr const char* kCouldNotOpenFile = "Couldn't open file!";
inline constexpr const char* kCouldNotSaveFile = "Couldn't save file!";
inline constexpr const char* kArpFilesFilter = "Arpeggio Files (*.arp)";
inline constexpr const char* kAllFilesFilter = "All Files (*.*)";
inline constexpr const char* kArpExtension = "arp";

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
  QWidget* owner;
  FileDialogKind kind;
  QString folder;  // where the dialog starts; empty: the platform's choice
};

// Asks for a file name; an empty result means the user cancelled. The
// dialog itself appends ".arp" to a name typed without extension and, for
// saving, asks before an existing file is replaced. The window context's
// chooser, when it has one, answers instead of the real dialog.
using FileNameChooser = std::function<QString(const FileDialogRequest&)>;

// The real dialog, set up for loading or saving, not yet shown.
std::unique_ptr<QFileDialog> make_arp_file_dialog(
    const FileDialogRequest& request);

// Both start in the folder of the file last chosen for loading or saving
// (the context's file_folder).
QString ask_open_name(WindowContext& context, QWidget* owner);
QString ask_save_name(WindowContext& context, QWidget* owner);

// Load File on the engine's records, or on the records given. After a
// load whose program is 0..127, the window gets that program's menu
// command (301 + program), which sends the program change. A file that
// cannot be opened says "Couldn't open file!", one of another kind (or no
// regular file) "Wrong or old file type!"; each box adds the file's name
// and why.
void run_load_file_command(WindowServices& window);
void run_load_file_command(WindowServices& window, DllData& data,
                           ArpObject* objects);
// The same for a file already named (the command line's); returns whether
// it was loaded.
bool load_named_arp_file(WindowServices& window, const QString& name,
                         DllData& data, ArpObject* objects);

// Save File on the engine's records, or on the records given. A file that
// cannot be written says "Couldn't save file!", its name and why (a
// read-only file system, a full disk, no permission); the old file, if any,
// stays as it was.
void run_save_file_command(WindowServices& window);
void run_save_file_command(WindowServices& window, const DllData& data,
                           const ArpObject* objects);

}  // namespace tarvel
