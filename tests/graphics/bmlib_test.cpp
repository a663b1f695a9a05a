// Bitmap libraries: one id per folder list text, the order and form of the
// folders tried, the cache (one object, one more reference per load, names
// with case), forgetting, releasing, reloading a newer file, and folder paths
// too long for the path buffer skipped rather than cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "cgm_support.h"
#include "graphics/bitmap/bitmap.h"
#include "platform/image.h"

namespace bmlib_test {
class BitmapLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    bmlibRelease(-1);
    scratch = std::make_unique<ScratchDir>("bmlib");
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd = cwd;
    ASSERT_EQ(chdir(scratch->dir.c_str()), 0);
  }
  void TearDown() override {
    bmlibRelease(-1);
    EXPECT_EQ(chdir(oldCwd.c_str()), 0);
    scratch.reset();
  }
  // A w x 1 picture in folder (relative to the scratch folder).
  std::string picture(const std::string& folder, const std::string& name, int w) {
    fs::create_directories(scratch->dir / folder);
    GioDib* d = dibCreate16(w, 1);
    std::string path = (scratch->dir / folder / (name + ".bmp")).string();
    EXPECT_EQ(dibSave(d, path.c_str()), PIC_OK);
    dibFree(d);
    return path;
  }
  static int widthOf(GioImage* im) { return im ? imInfo(im, 1) : -1; }
  static void drop(GioImage* im) {
    if (im) objRelease(&im->obj);
  }
  std::unique_ptr<ScratchDir> scratch;
  std::string oldCwd;
};

TEST_F(BitmapLibrary, OneIdPerFolderListText) {
  int a = bmlibRegister("/bitmaps;icons", 0);
  EXPECT_GT(a, 0);
  EXPECT_EQ(bmlibRegister("/bitmaps;icons", 1), a);
  int b = bmlibRegister("/Bitmaps;icons", 0);
  EXPECT_NE(b, a);
  EXPECT_GT(b, a);
  // Ids are never given again, even after a release.
  bmlibRelease(-1);
  EXPECT_GT(bmlibRegister("/bitmaps;icons", 0), b);
}

// " /a ;b": the absolute folder "/a " (everything up to the semicolon) first,
// then "b" inside the current folder; an empty folder is the current folder.
TEST_F(BitmapLibrary, FoldersAreTriedInOrderAsWritten) {
  const std::string abs = scratch->dir.string() + "/a ";
  picture("a ", "one", 1);
  picture("b", "one", 2);
  picture("b", "two", 3);
  picture("", "three", 4);
  int id = bmlibRegister((" " + abs + ";b").c_str(), 0);
  GioImage* one = bmlibLoad(id, "one", 0);
  GioImage* two = bmlibLoad(id, "two", 0);
  EXPECT_EQ(widthOf(one), 1);
  EXPECT_EQ(widthOf(two), 3);
  EXPECT_EQ(bmlibLoad(id, "three", 0), nullptr);
  int withEmpty = bmlibRegister("b;;x", 0);
  GioImage* three = bmlibLoad(withEmpty, "three", 0);
  EXPECT_EQ(widthOf(three), 4);
  drop(one), drop(two), drop(three);
  // No folders at all: nothing, and nothing is cached.
  EXPECT_EQ(bmlibLoad(bmlibRegister("", 0), "one", 0), nullptr);
  EXPECT_EQ(bmlibLoad(9999, "one", 0), nullptr);
}

TEST_F(BitmapLibrary, TheCacheSharesOneObjectByExactName) {
  std::string path = picture("a", "save", 5);
  int id = bmlibRegister((scratch->dir.string() + "/a").c_str(), 0);
  GioImage* first = bmlibLoad(id, "save", 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->obj.refcount, 2);  // the caller's and the cache's
  fs::remove(path);                   // a cached name never reaches the file system
  GioImage* second = bmlibLoad(id, "save", 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->obj.refcount, 3);
  EXPECT_EQ(bmlibLoad(id, "Save", 0), nullptr);  // another name: searched, and gone
  picture("a", "save", 6);
  bmlibForget(id, "save");
  EXPECT_EQ(first->obj.refcount, 2);  // the callers' references stay
  GioImage* third = bmlibLoad(id, "save", 0);
  EXPECT_EQ(widthOf(third), 6);
  EXPECT_NE(third, first);
  drop(first), drop(second);
  EXPECT_EQ(bmlibCacheCount(), 1);
  bmlibRelease(-1);
  EXPECT_EQ(bmlibCacheCount(), 0);
  EXPECT_EQ(third->obj.refcount, 1);
  drop(third);
  EXPECT_EQ(bmlibLoad(id, "save", 0), nullptr);
}

TEST_F(BitmapLibrary, ReleaseOfOneLibraryKeepsTheOthers) {
  picture("a", "p", 2);
  int a = bmlibRegister("a", 0), b = bmlibRegister("./a", 0);
  drop(bmlibLoad(a, "p", 0));
  drop(bmlibLoad(b, "p", 0));
  EXPECT_EQ(bmlibCacheCount(), 2);
  bmlibRelease(a);
  EXPECT_EQ(bmlibCacheCount(), 1);
  EXPECT_EQ(bmlibLoad(a, "p", 0), nullptr);
  GioImage* still = bmlibLoad(b, "p", 0);
  EXPECT_EQ(widthOf(still), 2);
  drop(still);
}

TEST_F(BitmapLibrary, CheckTimesReloadsANewerFile) {
  std::string path = picture("a", "p", 2);
  int checking = bmlibRegister("a", 1), plain = bmlibRegister("a;", 0);
  GioImage* c1 = bmlibLoad(checking, "p", 0);
  GioImage* p1 = bmlibLoad(plain, "p", 0);
  picture("a", "p", 7);
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(30));
  GioImage* c2 = bmlibLoad(checking, "p", 0);
  GioImage* p2 = bmlibLoad(plain, "p", 0);
  EXPECT_NE(c2, c1);
  EXPECT_EQ(widthOf(c2), 7);
  EXPECT_EQ(p2, p1);
  EXPECT_EQ(widthOf(p2), 2);
  drop(c1), drop(c2), drop(p1), drop(p2);
}

// A folder whose path would pass the 256-byte buffer is skipped, not cut
// (cut, it could name another folder).
TEST_F(BitmapLibrary, TooLongFolderPathsAreSkipped) {
  std::string longFolder = "/" + std::string(260, 'x');
  picture("ok", "p", 3);
  int id = bmlibRegister((longFolder + ";ok").c_str(), 0);
  GioImage* im = bmlibLoad(id, "p", 0);
  EXPECT_EQ(widthOf(im), 3);
  drop(im);
}
}  // namespace bmlib_test
