// Scratch folders, hand-made resource libraries and the reset fixture for the
// file-service tests.
#include "file_support.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/bytes.h"

// Gives the file tests a scratch folder, whole-file reads and writes, library images built in
// memory, and a fixture that resets the file services' global state. A library goes from
// makeLibrary through writeFile to an opened file, and libServe then offers that file and its
// index to the code under test through the fileUp hooks. The hooks work from static tables with
// room for two libraries, so libServe has to come after the fixture's SetUp, which clears them.
ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/korve-files-XXXXXX";
  char* d = mkdtemp(tmpl);
  path = std::string(d ? d : "/tmp") + "/";
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Builds the image in this order: an 8-byte head, 20 index slots of 16 bytes, the members' data,
// then the records grouped by type. Data therefore start at 328. A member with a type outside 1 to
// 20 gets its data stored but no record.
std::string makeLibrary(const std::vector<LibMember>& members) {
  std::string out(8 + 16 * 20, '\0');
  std::memcpy(&out[0], "150a", 4);
  memPutLong(&out[4], 20);
  std::vector<long> dataAt;
  for (const auto& m : members) {
    dataAt.push_back(static_cast<long>(out.size()));
    out += m.data;
  }
  for (int type = 1; type <= 20; ++type) {
    std::vector<std::string> recs;
    for (size_t i = 0; i < members.size(); ++i) {
      if (members[i].type != type) continue;
      std::string r(16, '\0');
      memPutLong(&r[4], dataAt[i]);
      memPutLong(&r[8], static_cast<int64_t>(members[i].data.size()));
      r += members[i].name;
      // Rounds to a multiple of 4 with at least four zero bytes behind the name: 16 + 5 for a
      // five-letter name becomes 28.
      r.resize((members[i].name.size() + 23) & ~size_t{3}, '\0');
      recs.push_back(r);
    }
    if (recs.empty()) continue;
    long first = static_cast<long>(out.size()), total = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
      // Each record starts with the size of the next one of its type; the last keeps 0, which ends
      // the chain.
      if (i + 1 < recs.size()) memPutLong(&recs[i][0], static_cast<int64_t>(recs[i + 1].size()));
      total += static_cast<long>(recs[i].size());
      out += recs[i];
    }
    // Type 3 has its slot at 8 + 16 * 2 = 40. Types without members keep an all-zero slot.
    char* slot = &out[8 + 16 * (type - 1)];
    memPutLong(slot, static_cast<int64_t>(recs.size()));
    memPutLong(slot + 4, first);
    memPutLong(slot + 8, static_cast<int64_t>(recs[0].size()));
    memPutLong(slot + 12, total);
  }
  return out;
}

static FileRec* libFiles[2];
static uint8_t libIdx[2][16 * 20];

static FileRec* libFileServe(int lib) { return libFiles[lib & 1]; }
static const uint8_t* libIndexServe(int lib, int* slots) {
  *slots = 20;
  return libFiles[lib & 1] ? libIdx[lib & 1] : nullptr;
}

// lib must be 0 or 1. The file is not copied, so it must outlive its use here; null withdraws the
// library.
void libServe(int lib, FileRec* file) {
  libFiles[lib] = file;
  if (file) {
    // Skips the head; the index is read once, so later changes to the file do not show.
    fileSeek(8, file);
    fileRead(sizeof libIdx[lib], libIdx[lib], file);
  }
  fileUp.libFile = libFileServe;
  fileUp.libIndex = libIndexServe;
}

void FileTest::SetUp() {
  fileUpcallsReset();
  fileHooksReset();
  multiUserMode = 0;
  fileStatus = 0;
  libFiles[0] = libFiles[1] = nullptr;
}

void FileTest::TearDown() {
  fileUpcallsReset();
  fileHooksReset();
  multiUserMode = 0;
  libFiles[0] = libFiles[1] = nullptr;
}

// The open's result is not passed on, and the caller closes the file.
FileRec FileTest::open(const std::string& name, unsigned mode) {
  FileRec f;
  fileBuildName((dir / name).c_str(), 3, nullptr, &f);
  fileOpen(&f, mode);
  return f;
}
