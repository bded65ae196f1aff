// Where BLK text may take its include files from.
//
// BLK text that comes from outside (downloaded content) must not read arbitrary files through
// "include". While a BlkConfinedIncludes object lives on a thread, every BLK text loaded on that thread
// may include only files inside the folder tree of the file that includes them: absolute names, names
// with a ".." part and names with a drive prefix are refused and fail the load. On disk the names are
// resolved beneath the loaded file's folder, so a symbolic link inside it that leads out of it (to /etc,
// or up with "..") fails the load as well.
//
//   {
//     BlkConfinedIncludes confined;
//     ok = blk.load("content/package.blk");
//   }
#pragma once

class BlkConfinedIncludes
{
public:
  BlkConfinedIncludes();
  ~BlkConfinedIncludes();
  BlkConfinedIncludes(const BlkConfinedIncludes &) = delete;
  BlkConfinedIncludes &operator=(const BlkConfinedIncludes &) = delete;

private:
  bool prev;
};

// True while a BlkConfinedIncludes object lives on the calling thread.
bool blk_includes_confined();

// Loads a BLK file like DataBlock::load, with includes confined as above.
class DataBlock;
bool blk_load_confined(DataBlock &blk, const char *fname);
