// Operating-system queries the window needs: version code, NT test, working-set trim, the
// per-user start-at-login entry (an XDG autostart file) and the machine's own IPv4 addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hx {

// Version code of the running system: 8 stands for a current system (the notification bar's
// silver style); 0 when the query fails.
uint8_t GetWindowsVersion();
// True on every system this program runs on (the family whose working set can be trimmed).
bool IsWindowsNT();
// Hands freed heap pages back to the system (malloc_trim); never reports anything.
void TrimWorkingSet();

class AutostartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The start-at-login entry named `name`: $XDG_CONFIG_HOME/autostart/<file name made from name>.desktop
// ($HOME/.config when XDG_CONFIG_HOME is unset). Write replaces an existing entry; the command is the
// program path and its parameters, quoted as desktop entries require. Throws AutostartError, whose text
// names the entry, its path and the reason: "Unable to write the login-start entry "<name>" at <path>:
// <reason>" (or "delete"; without " at <path>" when no path can be made).
std::string AutostartEntryPath(const std::string& name);
void WriteAutostartEntry(const std::string& name, const std::string& program, const std::string& parameters);
// Deleting an entry that does not exist is no error.
void DeleteAutostartEntry(const std::string& name);
// True when a file stands at the entry's path (the desktop starts the program from it). Never throws.
bool AutostartEntryExists(const std::string& name);

// Whose entry stands at the entry's path. Every copy of the program (an installed one, a portable one)
// uses the same name, so the entry there may start another copy. ThisProgram: its Exec names `program`
// (the same path, or a path to the same file). Stale: its Exec names a program file by its full path and
// nothing stands there any more (a copy since deleted): it starts nothing. Another: any other file or
// folder there, one whose command cannot be read included. Never throws.
enum class TAutostartEntry { None, ThisProgram, Stale, Another };
TAutostartEntry FindAutostartEntry(const std::string& name, const std::string& program);
// The program an entry's text starts: the first word of the Exec key of its [Desktop Entry] group, with
// the value's escapes, the quoting and the doubled "%" undone as a desktop reads them; nullopt when
// there is none. A bare name (looked up on the PATH) is given as it stands.
std::optional<std::string> AutostartEntryProgram(const std::string& entry_text);

// The machine's IPv4 addresses in dotted form, in the order the host-name lookup returns them, as
// OrderOwnAddresses arranges them with the up interfaces' addresses; empty when nothing is found.
// Never throws.
std::vector<std::string> GetLocalIPList();

// The own-address list from the host-name lookup's addresses and the interfaces' addresses (both in
// dotted form, in their own order). A loopback address (127.0.0.0/8) would send the server's audio
// back to the server itself, so one appears only when the machine has no other address: the lookup's
// other addresses in lookup order; when it has none (a host name that resolves only to 127.0.1.1),
// the interfaces' other addresses; only when those are missing too, the loopback addresses.
// Duplicates are kept once.
std::vector<std::string> OrderOwnAddresses(const std::vector<std::string>& looked_up,
                                           const std::vector<std::string>& interfaces);
bool IsLoopbackAddress(const std::string& dotted);

}  // namespace hx
