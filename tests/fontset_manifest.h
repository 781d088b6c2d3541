// The catalogue's font files as the font set's manifest lists them
// (tools/fontset/manifest.txt, its `font FILE ...` lines, in menu order): the
// one list of the 27 names that the host tests compare against.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> ManifestFontFiles() {
  std::ifstream in(MIRELAP_FONTSET_MANIFEST);
  std::vector<std::string> files;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword, file;
    if (words >> keyword >> file && keyword == "font") files.push_back(file);
  }
  return files;
}

// The name the menu shows for a font file: the file name without its extension.
inline std::string FontNameOfFile(const std::string& file) { return file.substr(0, file.find('.')); }
