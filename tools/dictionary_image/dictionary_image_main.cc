// Build-time tool: parses the dictionary texts with the service's own
// parser and index builder, derives the symbol catalogue with the engine's
// own rules, indexes the lattice model's own words with the model's own
// code, and writes the dictionary image that the build links into the
// service and the converter.
//
//   tavio_dictionary_image --output IMAGE [--lattice-model MODEL] SOURCE:TEXT
//   ...
//
// MODEL is the lattice model linked beside the image; it is checked whole
// here (a damaged model fails the build), since the programs only check its
// header.
// SOURCE is the source number 1-7; each source's texts are given in parse
// order (main text, then supplementary text). The image is written to a
// temporary file beside IMAGE and renamed over it, so an interrupted build
// never leaves a partial image behind.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "service/dictionary/system_dictionary.h"
#include "service/dictionary/system_dictionary_image.h"
#include "service/ranking/lattice_model.h"
#include "service/ranking/symbol_catalogue.h"

namespace {

using namespace TavioIME;

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in),
              std::istreambuf_iterator<char>());
  return !in.bad();
}

int Usage() {
  std::cerr << "usage: tavio_dictionary_image --output IMAGE "
               "[--lattice-model MODEL] SOURCE:TEXT ...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2 || args[0] != "--output") return Usage();
  const std::filesystem::path output = args[1];
  size_t first_text = 2;
  std::string model_bytes;
  std::optional<LatticeModel> model;
  std::string lattice_index;
  if (args.size() >= 4 && args[2] == "--lattice-model") {
    if (!ReadFile(args[3], &model_bytes)) {
      std::cerr << "tavio_dictionary_image: cannot read " << args[3] << "\n";
      return 1;
    }
    model = LatticeModel::Parse(model_bytes);
    lattice_index = LatticeModel::BuildExtrasIndex(model_bytes);
    if (!model || lattice_index.empty()) {
      std::cerr << "tavio_dictionary_image: " << args[3]
                << " is not a whole, consistent lattice model\n";
      return 1;
    }
    first_text = 4;
  }

  // The texts stay alive until the image is written: the maps view them.
  std::vector<std::unique_ptr<std::string>> contents;
  SystemDictionaryTexts texts;
  for (size_t i = first_text; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 3 || arg[0] < '1' || arg[0] > '7' || arg[1] != ':') {
      return Usage();
    }
    auto text = std::make_unique<std::string>();
    if (!ReadFile(arg.substr(2), text.get())) {
      std::cerr << "tavio_dictionary_image: cannot read " << arg.substr(2)
                << "\n";
      return 1;
    }
    texts[static_cast<size_t>(arg[0] - '1')].push_back(*text);
    contents.push_back(std::move(text));
  }

  const SystemDictionary dictionary = build_system_dictionary(texts);
  const SymbolCatalogue catalogue(std::vector<const ReadingMap*>{
      &dictionary.source(SystemSource::EmojiKaomoji),
      &dictionary.source(SystemSource::MainVocabulary),
      &dictionary.source(SystemSource::CoreVocabulary)});
  std::vector<ImageCatalogueEntry> entries;
  for (const CatalogueEntry e : catalogue.entries()) {
    entries.push_back(ImageCatalogueEntry{
        e.entry.word, e.entry.score, e.entry.match_kind, e.entry.category,
        static_cast<uint8_t>(e.symbol_class)});
  }
  ImageLatticeModel image_model;
  if (model) image_model = image_lattice_model(*model, lattice_index);
  const std::string image =
      write_dictionary_image(dictionary, entries, image_model);
  if (image.empty()) {
    std::cerr << "tavio_dictionary_image: a word is too long for the image\n";
    return 1;
  }

  std::filesystem::path temporary = output;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
      std::cerr << "tavio_dictionary_image: cannot write " << temporary << "\n";
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, output, error);
  if (error) {
    std::cerr << "tavio_dictionary_image: cannot rename to " << output << ": "
              << error.message() << "\n";
    return 1;
  }
  return 0;
}
