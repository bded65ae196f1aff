// Resume data built from a generated game's manifest and its installed files: which pieces it
// declares, and that each of them really is on disk.
#include "actionsFixture.h"
#include "support/bt/TestManifest.h"

#include "tessor2/downloader/TsdUpdateAction.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_info.hpp>

#include <random>

namespace
{
// Sizes chosen so that pieces of 16 KiB straddle files, and the pack file has pieces of its own.
const std::vector<std::pair<std::string, size_t>> kFiles = {
    {"a.bin", 40000}, {"b.bin", 5000}, {"c.bin", 30000}, {"hq/p.dat", 50000}, {"d.bin", 3000}};

class ResumeBuildTest : public ActionTest
{
protected:
  void SetUp() override
  {
    std::mt19937 random(7);
    folder = games.file("Game");
    for (const auto &f : kFiles)
    {
      std::string bytes(f.second, 0);
      for (char &c : bytes) c = char(random());
      writeAt(games.file("src/Game/" + f.first), bytes, 1700000000);
      writeAt(folder + "/" + f.first, bytes, 1700000000);
    }
    TestManifest manifest;
    manifest.tags["pack_hq"] = {"hq/*"};
    ASSERT_TRUE(makeTestManifest(games.file("src/Game"), folder + "/game.tsp", manifest));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tsReadFile(folder + "/game.tsp", bytes));
    lt::error_code ec;
    info = std::make_shared<lt::torrent_info>(
        lt::span<const char>(reinterpret_cast<const char *>(bytes.data()), long(bytes.size())), ec, lt::from_span);
    ASSERT_FALSE(ec) << ec.message();
  }

  // The torrent's index of the file (the manifest lists the files in the torrent's order).
  int fileIndex(const std::string &path)
  {
    const lt::file_storage &fs = info->files();
    for (lt::file_index_t i : fs.file_range())
      if (fs.file_path(i) == "Game/" + path) return int(i);
    ADD_FAILURE() << path;
    return 0;
  }

  // Builds the resume data with these files to update; the pack is not enabled. Fills pieces and the
  // decoded dictionary.
  void build(const std::vector<std::string> &update)
  {
    TsdProject &project = open(folder, list);
    TsdProject::Update action(project, &loader->storage());
    ASSERT_TRUE(action.init());
    std::vector<uint8_t> flags(kFiles.size(), 0);
    for (const std::string &path : update) flags[size_t(fileIndex(path))] = 1;
    ASSERT_TRUE(action.buildResumeData(flags));
    resume = action.resumeBuffer();
    lt::error_code ec;
    root = lt::bdecode(resume, ec);
    ASSERT_FALSE(ec);
    pieces = std::string(root.dict_find_string_value("pieces"));
    ASSERT_EQ(int(pieces.size()), info->num_pieces());
  }

  // The piece as the installed files hold it now; false when a file is short or missing.
  bool pieceOnDisk(int p, std::string &bytes)
  {
    bytes.clear();
    const lt::file_storage &fs = info->files();
    for (const lt::file_slice &s : fs.map_block(lt::piece_index_t(p), 0, info->piece_size(lt::piece_index_t(p))))
    {
      const std::string path = fs.file_path(s.file_index);
      std::vector<uint8_t> file;
      if (!tsReadFile(folder + path.substr(path.find('/')), file)) return false;
      if (int64_t(file.size()) < s.offset + s.size) return false;
      bytes.append(file.begin() + s.offset, file.begin() + s.offset + s.size);
    }
    return true;
  }

  // Every declared piece matches its hash on disk.
  void expectDeclaredPiecesMatch()
  {
    for (int p = 0; p < info->num_pieces(); ++p)
    {
      if (pieces[size_t(p)] == 0) continue;
      EXPECT_EQ(pieces[size_t(p)], 3) << p;
      std::string bytes;
      ASSERT_TRUE(pieceOnDisk(p, bytes)) << "piece " << p << " is declared but not on disk";
      EXPECT_EQ(lt::hasher(bytes.data(), int(bytes.size())).final(), info->hash_for_piece(lt::piece_index_t(p)))
          << "piece " << p;
    }
  }

  // The pieces that hold bytes of the torrent file.
  std::vector<int> piecesOf(const std::string &path)
  {
    const int file = fileIndex(path);
    const lt::file_storage &fs = info->files();
    const lt::file_index_t f(file);
    const int first = int(fs.map_file(f, 0, 1).piece);
    const int last = int(fs.map_file(f, fs.file_size(f) - 1, 1).piece);
    std::vector<int> out;
    for (int p = first; p <= last; ++p) out.push_back(p);
    return out;
  }

  std::string declared()
  {
    std::string out;
    for (char c : pieces) out += c ? '3' : '0';
    return out;
  }

  std::shared_ptr<lt::torrent_info> info;
  std::vector<char> resume;
  lt::bdecode_node root;
  std::string pieces;
};

TEST_F(ResumeBuildTest, seedingDeclaresEveryPieceOfTheWantedFiles)
{
  tsDeleteFile(folder + "/hq/p.dat"); // the pack is not enabled, nor installed
  build({});
  // Pieces wholly inside the pack file are not wanted; the ones it shares with c.bin and d.bin hold
  // its missing bytes and are left out too.
  std::string expected(pieces.size(), '3');
  for (int p : piecesOf("hq/p.dat")) expected[size_t(p)] = '0';
  EXPECT_EQ(declared(), expected);
  expectDeclaredPiecesMatch();

  EXPECT_EQ(root.dict_find_string_value("info-hash"), std::string(info->info_hashes().v1.data(), 20));
  EXPECT_EQ(root.dict_find_int_value("blocks per piece"), 1);
  const int pack = fileIndex("hq/p.dat"), a = fileIndex("a.bin");
  const lt::bdecode_node priorities = root.dict_find_list("file_priority");
  ASSERT_EQ(priorities.list_size(), 5);
  EXPECT_EQ(priorities.list_int_value_at(pack), 0);
  EXPECT_EQ(priorities.list_int_value_at(a), 1);
  const lt::bdecode_node sizes = root.dict_find_list("file sizes");
  EXPECT_EQ(sizes.list_at(pack).list_int_value_at(0), 0) << "a missing file has [0, 0]";
  EXPECT_EQ(sizes.list_at(pack).list_int_value_at(1), 0);
  EXPECT_EQ(sizes.list_at(a).list_int_value_at(0), 40000);
  EXPECT_EQ(sizes.list_at(a).list_int_value_at(1), 1700000000);
  EXPECT_EQ(root.dict_find_list("mapped_files").list_string_value_at(pack), "Game/hq/p.dat");

  // What the session makes of it: every declared piece is had.
  lt::error_code ec;
  const lt::add_torrent_params params = lt::read_resume_data(resume, ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(params.have_pieces.count(), int(std::count(pieces.begin(), pieces.end(), 3)));
}

TEST_F(ResumeBuildTest, piecesOfChangedOrIncompleteFilesAreDeclaredOnlyWhenTheyMatch)
{
  struct Case
  {
    const char *name;
    std::function<void(const std::string &)> change;
    std::vector<std::string> update;
    std::vector<std::string> lostFiles; // files whose pieces end up missing
  };
  const std::vector<Case> cases = {
      // b.bin is to update but unchanged on disk: its pieces are read and match.
      {"unchanged file to update", [](const std::string &) {}, {"b.bin"}, {}},
      // b.bin is to update and differs: every piece it touches, a.bin's last one included, is missing.
      {"changed file to update", [](const std::string &f) { writeAt(f + "/b.bin", std::string(5000, 'x')); }, {"b.bin"}, {"b.bin"}},
      // c.bin is not to update but is short on disk: the pieces it touches are never declared.
      {"truncated complete file", [](const std::string &f) { writeAt(f + "/c.bin", "short"); }, {}, {"c.bin"}},
      {"missing complete file", [](const std::string &f) { tsDeleteFile(f + "/a.bin"); }, {}, {"a.bin"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    SetUp();
    c.change(folder);
    build(c.update);
    std::string expected(pieces.size(), '3');
    // The pack (not enabled) is installed here: only the pieces wholly inside it are not declared.
    for (int p : piecesOf("hq/p.dat"))
      if (info->files().map_block(lt::piece_index_t(p), 0, info->piece_size(lt::piece_index_t(p))).size() == 1)
        expected[size_t(p)] = '0';
    for (const std::string &file : c.lostFiles)
      for (int p : piecesOf(file)) expected[size_t(p)] = '0';
    EXPECT_EQ(declared(), expected);
    expectDeclaredPiecesMatch();
    loader.reset();
    loader = scope.makeLoader();
    tsRemoveTree(games.path(), true);
  }
}
} // namespace
