// Writes the host's asset table as generated C++: each served file brotli-compressed.
#pragma once

#include <string>
#include <vector>

namespace pagebuild {

struct ServedFile {
  std::string key;    // "/index.html"
  std::string bytes;  // as served
};

std::string brotliCompress(const std::string& bytes);

std::string assetTableSource(const std::vector<ServedFile>& files);

}  // namespace pagebuild
