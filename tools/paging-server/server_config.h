// The paging-server program's configuration file: an INI-like UTF-8 text with the sections [server],
// [zones] (id = name, in order) and [notifications] (name = optional .bmp path relative to the file).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "paging_server.h"

namespace hxtest {

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses configuration text over the defaults of ServerConfig; icon paths are taken relative to base_dir.
// Throws ConfigError naming the line ("line 7: ...") for anything it cannot use.
ServerConfig ParseServerConfig(std::string_view text, const std::filesystem::path& base_dir);

// Reads and parses a file; errors name the file ("demo.conf: line 7: ...").
ServerConfig LoadServerConfig(const std::filesystem::path& file);

}  // namespace hxtest
