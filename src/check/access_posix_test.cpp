// What korvidel-check asks the system about who may change the command file, on directories
// made for each test and given away with chmod and chown (the tests run as root or as a user
// who owns what they make).

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "access.h"

using namespace korvidel::check;

namespace {

std::string real(const std::string &path) {
  std::array<char, PATH_MAX> out{};
  return ::realpath(path.c_str(), out.data()) != nullptr ? std::string(out.data()) : "";
}

// A fresh directory under the system's temporary one, removed with all it holds.
class scratch {
 public:
  scratch() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/korvidel-access-XXXXXX";
    path_ = ::mkdtemp(pattern.data()) != nullptr ? real(pattern) : "";
  }
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
  ~scratch() {
    std::error_code ignored;  // what cannot be removed is left for the system's cleaner
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  [[nodiscard]] const std::string &path() const { return path_; }

 private:
  std::string path_;
};

void make_dir(const std::string &path, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void make_file(const std::string &path) {
  std::ofstream(path) << "????-12-25 echo x\n";
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
}

// Every directory that access_of names, from the file's own up.
std::vector<std::string> paths(const std::vector<dir_access> &dirs) {
  std::vector<std::string> out;
  for (const dir_access &d : dirs) out.push_back(d.path);
  return out;
}

// The directories above `dir`, up to the root, as the real path names them.
std::vector<std::string> up_from(std::string dir) {
  std::vector<std::string> out;
  for (;;) {
    out.push_back(dir);
    if (dir == "/") return out;
    const std::size_t slash = dir.find_last_of('/');
    dir = slash == 0 ? "/" : dir.substr(0, slash);
  }
}

}  // namespace

// Every directory from the file's up to the root is looked at, through a symbolic link to a
// directory too; the bits and the owner of each are told of that one.
TEST(CheckSystem, WalksEveryDirectoryUpToTheRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a directory away";
  const struct passwd *nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const scratch s;
  ASSERT_FALSE(s.path().empty());
  const std::string a = s.path() + "/a";
  const std::string b = a + "/b";
  make_dir(a, 0775);
  make_dir(b, 0700);
  ASSERT_EQ(::chown(b.c_str(), nobody->pw_uid, 0), 0);
  make_file(b + "/commands.txt");
  // Named through a link to its directory, from a directory of its own.
  make_dir(s.path() + "/via", 0700);
  ASSERT_EQ(::symlink(b.c_str(), (s.path() + "/via/b").c_str()), 0);

  const file_access access = access_of((s.path() + "/via/b/commands.txt").c_str());
  ASSERT_TRUE(access.regular);
  EXPECT_FALSE(access.other_owner);
  std::vector<std::string> expected = {b};
  for (const std::string &up : up_from(a)) expected.push_back(up);
  ASSERT_EQ(paths(access.directories), expected);
  const dir_access &of_b = access.directories[0];
  const dir_access &of_a = access.directories[1];
  EXPECT_EQ(of_b.other_owner, std::optional<std::uint64_t>(nobody->pw_uid));
  EXPECT_EQ(of_b.other_owner_name, "nobody");
  EXPECT_FALSE(of_b.group_writable || of_b.world_writable);
  EXPECT_TRUE(of_a.group_writable);
  EXPECT_FALSE(of_a.world_writable || of_a.sticky || of_a.other_owner);
  EXPECT_FALSE(access.directories[2].group_writable || access.directories[2].world_writable);
  // The link named the directory, not the file.
  EXPECT_FALSE(access.link_directory);
}

TEST(CheckSystem, LooksAtTheDirectoryOfALinkToTheFile) {
  const scratch s;
  ASSERT_FALSE(s.path().empty());
  make_dir(s.path() + "/files", 0700);
  make_dir(s.path() + "/links", 0777);
  make_dir(s.path() + "/sticky", 01777);
  const std::string file = s.path() + "/files/commands.txt";
  make_file(file);
  for (const char *dir : {"links", "sticky", "files"}) {
    ASSERT_EQ(::symlink(file.c_str(), (s.path() + "/" + dir + "/l.txt").c_str()), 0) << dir;
  }

  const file_access in_links = access_of((s.path() + "/links/l.txt").c_str());
  ASSERT_TRUE(in_links.link_directory);
  EXPECT_EQ(in_links.link_directory->path, s.path() + "/links");
  EXPECT_TRUE(in_links.link_directory->world_writable);
  EXPECT_FALSE(in_links.link_directory->sticky);
  EXPECT_EQ(paths(in_links.directories), up_from(s.path() + "/files"));

  const file_access in_sticky = access_of((s.path() + "/sticky/l.txt").c_str());
  ASSERT_TRUE(in_sticky.link_directory);
  EXPECT_TRUE(in_sticky.link_directory->sticky);
  // A link beside the file adds nothing to the file's own directory.
  EXPECT_FALSE(access_of((s.path() + "/files/l.txt").c_str()).link_directory);

  // Anything but a regular file is left unknown.
  const file_access of_dir = access_of(s.path().c_str());
  EXPECT_FALSE(of_dir.regular);
  EXPECT_TRUE(of_dir.directories.empty());
}
