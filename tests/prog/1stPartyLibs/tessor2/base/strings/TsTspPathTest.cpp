#include "tessor2/base/tsTspPath.h"

#include <gtest/gtest.h>

#include <string>

// The installed manifest's file: the extension of the project name is replaced by ".tsp", so the
// update job that writes it and every reader that looks for it meet at one file.
TEST(TsTspPathTest, replacesTheExtensionOfTheProjectName)
{
  struct Case
  {
    std::string folder, project, path;
  };
  const Case cases[] = {
      {"/games/G", "game", "/games/G/game.tsp"},
      {"/games/G", "game.tsp", "/games/G/game.tsp"},
      {"/games/G", "game.beta", "/games/G/game.tsp"},
      {"/games/G", "game.beta.2", "/games/G/game.beta.tsp"},
      {"/games/G", "a.b.c", "/games/G/a.b.tsp"},
      {"/games/G", "game.", "/games/G/game.tsp"},
      // A leading dot begins the file's name.
      {"/games/G", ".hidden", "/games/G/.hidden.tsp"},
      {"/games/G", ".hidden.beta", "/games/G/.hidden.tsp"},
      {"/games/G/", "game", "/games/G/game.tsp"},
      // A dot of the folder or of a folder in the name is no extension.
      {"/games/v1.2", "game", "/games/v1.2/game.tsp"},
      {"/games/G", "sub.d/game", "/games/G/sub.d/game.tsp"},
      // The folder is a system path, kept byte for byte; the name is a library name.
      {"/games/Back\\Slash", "game.beta", "/games/Back\\Slash/game.tsp"},
      {"/games/G", "sub\\game", "/games/G/sub/game.tsp"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tsTspPath(c.folder, c.project), c.path) << c.folder << " + " << c.project;
}

// Every file of a project is named by one rule: the status file of "a.b.c" is "a.b.blk" beside the
// manifest "a.b.tsp", never a name with the extension taken away twice.
TEST(TsTspPathTest, everyFileOfAProjectTakesTheNameOfItsManifest)
{
  struct Case
  {
    std::string project, blk;
  };
  const Case cases[] = {
      {"game", "game.blk"},          {"game.beta", "game.blk"},  {"a.b.c", "a.b.blk"},
      {"game.tsp", "game.blk"},      {".hidden", ".hidden.blk"}, {"sub.d/game", "sub.d/game.blk"},
      {"sub\\a.b.c", "sub/a.b.blk"},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(tsProjectFileName(c.project, ".blk"), c.blk) << c.project;
    // The manifest's name is the same name with ".tsp".
    const std::string tsp = tsTspPath("/g", c.project);
    EXPECT_EQ(tsp, "/g/" + c.blk.substr(0, c.blk.size() - 4) + ".tsp") << c.project;
  }
}
