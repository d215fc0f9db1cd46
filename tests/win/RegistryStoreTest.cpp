/*
 * Tests of the file-backed registry store, each run against a TTempRegistry whose hive files are
 * read back after the calls. Writes go through TRegistry, through a TRegistryStore, or through
 * PutString and PutKey, which are given the locations explicitly. Checks look at API results and
 * also at the saved file's bytes, mode, link and neighbouring files. Forked children and
 * RunInChild cover concurrent saves, a save killed by a signal, and a read that might block.
 * EnvironmentTest saves the XDG and HOME variables before each test and puts them back after it,
 * around the checks of the default hive locations.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OsPath.h"
#include "platform/win/Registry.h"
#include "platform/win/RegistryStore.h"
#include "platform/win/RegistryText.h"
#include "tests/rtl/FailingFiles.h"
#include "tests/win/TempRegistry.h"

namespace {

// Missing parent folders are created first, so a hive can be planted where the store will look for
// it; binary mode keeps every byte as given.
void WriteFile(const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  std::ofstream(name, std::ios::binary) << bytes;
}

// The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits; a failed stat is reported with the file's name and yields a zero mode.
mode_t ModeOf(const std::string& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

TEST(RegistryStoreTest, NamesMatchWithoutRegardToCaseAndKeepTheirCase) {
  const TTempRegistry registry;
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"Software\\Classes\\.PNG", true));
    reg.WriteString(u"Progid", u"one");
    // The leading backslash starts again from the root, so this differently cased path reaches the
    // key created above.
    ASSERT_TRUE(reg.OpenKey(u"\\SOFTWARE\\classes\\.png", false));
    EXPECT_EQ(reg.ReadString(u"PROGID"), u"one");
    // This replaces the data of the existing value; the checks below show that the name first
    // written, "Progid", is kept.
    reg.WriteString(u"ProgId", u"two");
    ASSERT_TRUE(reg.OpenKey(u"\\software\\CLASSES\\.pNg\\command", true));
  }
  const auto value = GetValue(HKEY_CURRENT_USER, u"software\\classes\\.png", u"progid");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->Name, u"Progid");
  EXPECT_EQ(value->Data, StringData(u"two"));
  // Parsing the saved bytes checks the file itself: ".PNG" must hold one value and one subkey, so
  // the case variants did not make duplicates.
  const std::string file = FileBytes(registry.UserFile());
  const TRegKeyNode tree =
      ParseRegistryText(TBytes(file.begin(), file.end()), u"HKEY_CURRENT_USER", u"user.reg");
  // Find is given ".png" and returns the node named ".PNG", so lookups in the parsed tree also
  // ignore case.
  const TRegKeyNode* png = tree.Find({u"Software", u"Classes", u".png"});
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->Name(), u".PNG");
  ASSERT_EQ(png->Values().size(), 1u);
  ASSERT_EQ(png->SubKeys().size(), 1u);
  EXPECT_EQ(png->SubKeys().begin()->second.Name(), u"command");
}

TEST(RegistryStoreTest, ClassesRootFindsTheUsersEntryFirst) {
  // The checks at the end show that the machine hive cannot be written through TRegistry in this
  // set-up.
  const TTempRegistry registry(true);
  const auto& at = registry.Locations();
  // PutString is given the locations and so can fill the machine hive that TRegistry refuses to
  // write below.
  PutString(at, HKEY_LOCAL_MACHINE, u"Software\\Classes\\.html", u"", u"machine-html");
  PutString(at, HKEY_LOCAL_MACHINE, u"Software\\Classes\\.html\\OpenWithList\\a", u"", u"");
  PutString(at, HKEY_LOCAL_MACHINE, u"Software\\Classes\\.txt", u"", u"machine-txt");
  PutString(at, HKEY_CURRENT_USER, u"Software\\Classes\\.html", u"", u"user-html");
  PutKey(at, HKEY_CURRENT_USER, u"Software\\Classes\\.user");

  // Under HKEY_CLASSES_ROOT the user's ".html" default value hides the machine's, while ".txt"
  // exists only in the machine hive and is still found.
  TRegistry reg;
  reg.SetRootKey(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(reg.OpenKeyReadOnly(u".html"));
  EXPECT_EQ(reg.ReadString(u""), u"user-html");
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\.txt"));
  EXPECT_EQ(reg.ReadString(u""), u"machine-txt");
  // A subkey that only the machine has shows through the user's key above it.
  EXPECT_TRUE(reg.OpenKeyReadOnly(u"\\.html\\OpenWithList\\a"));
  EXPECT_TRUE(reg.OpenKeyReadOnly(u"\\.user"));
  EXPECT_FALSE(reg.OpenKeyReadOnly(u"\\.none"));

  std::vector<String> names;
  // ".html" exists in both hives but is listed once; the three names come back in this order.
  ASSERT_EQ(RegistryStore().EnumKeys(TRegistryStore::RootKey(HKEY_CLASSES_ROOT), names),
            TRegStatus::Success);
  EXPECT_EQ(names, (std::vector<String>{u".html", u".txt", u".user"}));
  // New classes keys belong to the machine, which this process may not write.
  EXPECT_FALSE(reg.OpenKey(u"\\.new", true));
  // The refused create leaves nothing in the user's hive, so a classes key is not quietly created
  // there instead.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Classes\\.new"));
}

TEST(RegistryStoreTest, AValueWrittenIsReadBackByASecondStore) {
  const TTempRegistry registry;
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"Software\\Test", true));
    reg.WriteString(u"Name", u"gr\u00FC\u00DFe \U0001F600");
  }
  // A second store on the same locations can only see the value through the file, so this checks
  // that the text survives the save, including a character outside the Basic Multilingual Plane.
  TRegistryStore second(registry.Locations());
  TRegKey key;
  ASSERT_EQ(
      second.OpenKey(TRegistryStore::RootKey(HKEY_CURRENT_USER), u"Software\\Test", KEY_READ, key),
      TRegStatus::Success);
  TRegValue value;
  // The lookup uses "name" and gets back the stored name "Name", type REG_SZ and unchanged data.
  ASSERT_EQ(second.QueryValue(key, u"name", value), TRegStatus::Success);
  EXPECT_EQ(value, (TRegValue{u"Name", REG_SZ, StringData(u"gr\u00FC\u00DFe \U0001F600")}));
}

TEST(RegistryStoreTest, AChangeByAnotherStoreIsSeen) {
  const TTempRegistry registry;
  PutString(registry.Locations(), HKEY_CURRENT_USER, u"K", u"v", u"old");
  // GetString reads through the process's own store; getting "new" on the second read shows it
  // does not answer from a stale copy after PutString changed the file.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"K", u"v"), u"old");
  PutString(registry.Locations(), HKEY_CURRENT_USER, u"K", u"v", u"new");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"K", u"v"), u"new");
}

TEST(RegistryStoreTest, TwoProcessesWritingDifferentKeysLoseNeither) {
  const TTempRegistry registry;
  constexpr int kKeys = 25;
  pid_t children[2] = {};
  // Each child writes its own 25 keys into the same hive; if a save rewrote the file from an
  // outdated copy, keys written by the other child would vanish from the 50 checked below.
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      int failures = 0;
      try {
        // The child sets the locations itself so its store uses the test's hive.
        SetRegistryLocations(registry.Locations());
        for (int i = 0; i < kKeys; ++i) {
          TRegistry reg;
          const String key = u"Process" + IntToStr(p) + u"\\Key" + IntToStr(i);
          failures += reg.OpenKey(key, true) ? 0 : 1;
          // Each key's default value is the key's own path, which makes the check below a simple
          // comparison.
          reg.WriteString(u"", key);
        }
      } catch (...) {
        failures = 1;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    // Every child is reaped; one that crashed or exited with 1 fails the test.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kKeys; ++i) {
      const String key = u"Process" + IntToStr(p) + u"\\Key" + IntToStr(i);
      EXPECT_EQ(GetString(HKEY_CURRENT_USER, key, u""), key);
    }
  }
  // Only the hive and its lock file remain: no temporary file was left behind.
  EXPECT_EQ(FilesBeside(registry.UserFile()),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

TEST(RegistryStoreTest, ANewHiveTakesTheModeOfTheUmaskAndAReplacedOneKeepsItsOwn) {
  struct Case {
    mode_t Umask;
    mode_t Mode;
  };
  // A new file gets 0666 with the umask bits cleared: 0666 & ~022 is 0644, & ~027 is 0640, & ~077
  // is 0600, and & ~002 is 0664.
  for (const Case c : {Case{022, 0644}, Case{027, 0640}, Case{077, 0600}, Case{002, 0664}}) {
    const TTempRegistry registry;
    // The previous umask is restored straight after the save so that later cases and tests are
    // unaffected.
    const mode_t saved = ::umask(c.Umask);
    PutKey(registry.Locations(), HKEY_LOCAL_MACHINE, u"SOFTWARE");
    ::umask(saved);
    // std::oct prints the umask in octal when the check fails.
    EXPECT_EQ(ModeOf(registry.MachineFile()), c.Mode) << std::oct << c.Umask;
  }
  const TTempRegistry registry;
  PutKey(registry.Locations(), HKEY_CURRENT_USER, u"A");
  // 0604 is none of the modes in the table above, so finding it after the second save shows that
  // the replaced file keeps its own mode.
  ASSERT_EQ(::chmod(registry.UserFile().c_str(), 0604), 0);
  PutKey(registry.Locations(), HKEY_CURRENT_USER, u"B");
  EXPECT_EQ(ModeOf(registry.UserFile()), 0604u);
}

TEST(RegistryStoreTest, ANewHiveTakesTheUmaskOfTheThreadThatSavesIt) {
  const TTempRegistry registry;
  const mode_t saved = ::umask(022);
  // The main thread's umask is 022, which would give 0644, so 0600 on both the hive and its lock
  // shows the umask is taken from the thread that saves.
  std::thread saver([&] {
    // A thread with a file-system context of its own has a umask of its own.
    ASSERT_EQ(::unshare(CLONE_FS), 0);
    ::umask(077);
    PutKey(registry.Locations(), HKEY_CURRENT_USER, u"A");
  });
  saver.join();
  ::umask(saved);
  EXPECT_EQ(ModeOf(registry.UserFile()), 0600u);
  EXPECT_EQ(ModeOf(registry.UserFile() + ".lock"), 0600u);
}

TEST(RegistryStoreTest, AHiveThatCannotBeReadHasNoKeysAndIsNeverWritten) {
  const TTempRegistry registry;
  const auto& at = registry.Locations();
  PutString(at, HKEY_CURRENT_USER, u"Software\\Classes\\.html", u"", u"htmlfile");
  PutString(at, HKEY_LOCAL_MACHINE, u"SOFTWARE\\App", u"Path", u"/opt/app");
  const std::string user = FileBytes(registry.UserFile());
  const std::string machine = FileBytes(registry.MachineFile());
  // Writable but not readable: a save could replace the file, a load cannot see its keys.
  for (const auto& file : {registry.UserFile(), registry.MachineFile()}) {
    // Mode 0200 leaves only the owner's write bit, and the calls below run inside AsOrdinaryUser.
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
  }
  // Every open, create and delete must fail under all three roots: an unreadable hive counts as
  // having no keys, and it must not be replaced by an empty one.
  registry.AsOrdinaryUser([] {
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(u"Software", false));
    EXPECT_FALSE(reg.OpenKeyReadOnly(u"Software\\Classes"));
    EXPECT_FALSE(reg.OpenKey(u"Software", true));
    EXPECT_FALSE(reg.OpenKey(u"New", true));
    EXPECT_FALSE(reg.DeleteKey(u"Software"));
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenKey(u"SOFTWARE\\App", false));
    EXPECT_FALSE(reg.OpenKeyReadOnly(u"SOFTWARE\\App"));
    EXPECT_FALSE(reg.OpenKey(u"SOFTWARE\\New", true));
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    EXPECT_FALSE(reg.OpenKeyReadOnly(u".html"));
    EXPECT_FALSE(reg.OpenKey(u".new", true));
  });
  for (const auto& file : {registry.UserFile(), registry.MachineFile()}) {
    // Read access is given back only so the test can compare the bytes with those saved before.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  }
  EXPECT_EQ(FileBytes(registry.UserFile()), user);
  EXPECT_EQ(FileBytes(registry.MachineFile()), machine);
  // Only the hive and its lock may remain, so no refused save left a temporary file.
  EXPECT_EQ(FilesBeside(registry.UserFile()),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

// The new content is written to a file without a name, which goes with the process that was killed.
TEST(RegistryStoreTest, ASaveKilledHalfWayLeavesTheHiveAsItWasAndNothingElse) {
  const TTempRegistry registry;
  PutString(registry.Locations(), HKEY_CURRENT_USER, u"A", u"v", u"old");
  const std::string before = FileBytes(registry.UserFile());
  const int status = RunInChild([&] {
    // Writing past this size kills the process, as a crash in the middle of the save would.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered, to the hive's current size; the hard limit stays as read.
    limit.rlim_cur = before.size();
    // With core dumps off, the killed child leaves no core file behind.
    const rlimit noCore{0, 0};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"A", false));
    // The new value alone is as long as the whole old file, so writing the new content must pass
    // the limit and raise SIGXFSZ.
    reg.WriteString(u"big", String(before.size(), u'x'));
  });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_EQ(FileBytes(registry.UserFile()), before);
  EXPECT_EQ(FilesBeside(registry.UserFile()),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));

  // A later save from this process still succeeds and leaves no extra files, so the killed child's
  // lock does not block later saves.
  PutString(registry.Locations(), HKEY_CURRENT_USER, u"A", u"v", u"new");
  EXPECT_EQ(FilesBeside(registry.UserFile()),
            (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"v"), u"new");
}

TEST(RegistryStoreTest, AHiveThatIsALinkIsChangedInTheLinksTarget) {
  const TTempRegistry registry;
  const std::string target = registry.Folder() + "/real/hive.reg";
  // These locations name the link's target directly; they seed the hive before the link exists and
  // read it back at the end.
  TRegistryLocations direct = registry.Locations();
  direct.User.FileName = FromUtf8(target);
  PutString(direct, HKEY_CURRENT_USER, u"A", u"v", u"old");
  std::filesystem::create_directories(registry.Folder() + "/user");
  // The relative target is resolved from the link's own folder, so it points at real/hive.reg
  // under the registry folder.
  std::filesystem::create_symlink("../real/hive.reg", registry.UserFile());

  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"v"), u"old");
  PutString(registry.Locations(), HKEY_CURRENT_USER, u"A", u"v", u"new");
  PutString(registry.Locations(), HKEY_CURRENT_USER, u"B", u"w", u"second");
  ASSERT_TRUE(std::filesystem::is_symlink(registry.UserFile()));
  EXPECT_EQ(std::filesystem::read_symlink(registry.UserFile()), "../real/hive.reg");
  EXPECT_EQ(FilesBeside(registry.UserFile()), (std::vector<std::string>{"HKEY_CURRENT_USER.reg"}));
  // The lock is made beside the target, and the link's folder holds only the link.
  EXPECT_EQ(FilesBeside(target), (std::vector<std::string>{"hive.reg", "hive.reg.lock"}));
  SetRegistryLocations(direct);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"v"), u"new");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"B", u"w"), u"second");
}

// The link points into folders that do not exist yet; the save creates real/new and writes the
// hive there, leaving the link in place.
TEST(RegistryStoreTest, AHiveThatIsALinkIntoAFolderNotMadeYetIsWrittenThere) {
  const TTempRegistry registry;
  std::filesystem::create_directories(registry.Folder() + "/user");
  std::filesystem::create_symlink("../real/new/hive.reg", registry.UserFile());
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"A", true));
    reg.WriteString(u"v", u"there");
  }
  ASSERT_TRUE(std::filesystem::is_symlink(registry.UserFile()));
  EXPECT_EQ(FilesBeside(registry.Folder() + "/real/new/hive.reg"),
            (std::vector<std::string>{"hive.reg", "hive.reg.lock"}));
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"v"), u"there");
}

TEST(RegistryStoreTest, ADamagedFileIsReportedAndKeepsItsBytes) {
  const TTempRegistry registry;
  // FF FE followed by each character and a zero byte is UTF-16LE text with a byte order mark.
  std::string damaged = "\xFF\xFE";
  for (const char c :
       std::string("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n"
                   "\"v\"=dword:1\r\n")) {
    damaged += c;
    damaged += '\0';
  }
  WriteFile(registry.UserFile(), damaged);
  const std::string expected =
      "Registry file \"" + registry.UserFile() + "\" is damaged at line 4: ";
  // Both a plain open and a creating open must throw, and neither may rewrite the file.
  for (const bool create : {false, true}) {
    TRegistry reg;
    try {
      reg.OpenKey(u"A\\B", create);
      ADD_FAILURE() << "a damaged file was used";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
    }
  }
  EXPECT_EQ(FileBytes(registry.UserFile()), damaged);
}

TEST(RegistryStoreTest, APipeAtTheHivesNameIsReportedWithoutWaitingForAWriter) {
  const TTempRegistry registry;
  std::filesystem::create_directories(registry.Folder() + "/user");
  // Opening a FIFO for reading normally waits for a writer, so the store has to detect the file
  // type without blocking.
  ASSERT_EQ(::mkfifo(registry.UserFile().c_str(), 0666), 0);
  EXPECT_TRUE(ExitedCleanly(RunInChild([&] {
    // Should the read wait for a writer after all, the alarm ends the child and fails the test.
    ::alarm(10);
    EXPECT_EQ(MessageOf([] { TRegistry().OpenKey(u"A", false); }),
              u"Registry file \"" + FromUtf8(registry.UserFile()) + u"\" is not a regular file");
  })));
}

// With the machine hive read-only, even an OpenKey that creates nothing is refused, while
// OpenKeyReadOnly works and writes throw.
TEST(RegistryStoreTest, AReadOnlyHiveRefusesAllAccessOpens) {
  const TTempRegistry registry(true);
  PutString(registry.Locations(), HKEY_LOCAL_MACHINE, u"SOFTWARE\\App", u"Path", u"/opt/app");
  const std::string before = FileBytes(registry.MachineFile());

  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKey(u"SOFTWARE\\App", false));
  EXPECT_FALSE(reg.OpenKey(u"SOFTWARE\\App", true));
  EXPECT_FALSE(reg.OpenKey(u"SOFTWARE\\New", true));
  EXPECT_FALSE(reg.DeleteKey(u"SOFTWARE\\App"));
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"SOFTWARE\\App"));
  EXPECT_EQ(reg.ReadString(u"Path"), u"/opt/app");
  EXPECT_THROW(reg.WriteString(u"Path", u"x"), ERegistryException);
  EXPECT_FALSE(reg.DeleteValue(u"Path"));

  TRegKey key;
  // At the store level, asking for KEY_ALL_ACCESS on a read-only hive gives AccessDenied, and the
  // file's bytes stay the same.
  EXPECT_EQ(RegistryStore().OpenKey(TRegistryStore::RootKey(HKEY_LOCAL_MACHINE), u"SOFTWARE\\App",
                                    KEY_ALL_ACCESS, key),
            TRegStatus::AccessDenied);
  EXPECT_EQ(FileBytes(registry.MachineFile()), before);
}

TEST(RegistryStoreTest, AKeyWithSubkeysIsNotDeletedAlone) {
  const TTempRegistry registry;
  PutKey(registry.Locations(), HKEY_CURRENT_USER, u"A\\B");
  const TRegKey root = TRegistryStore::RootKey(HKEY_CURRENT_USER);
  // A key with a subkey cannot be deleted by itself; once its subkey is gone it can, and a third
  // delete reports NotFound.
  EXPECT_EQ(RegistryStore().DeleteKey(root, u"A"), TRegStatus::AccessDenied);
  EXPECT_EQ(RegistryStore().DeleteKey(root, u"A\\B"), TRegStatus::Success);
  EXPECT_EQ(RegistryStore().DeleteKey(root, u"A"), TRegStatus::Success);
  EXPECT_EQ(RegistryStore().DeleteKey(root, u"A"), TRegStatus::NotFound);
}

TEST(RegistryStoreTest, NamesTheFileFormCannotHoldAreRefused) {
  const TTempRegistry registry;
  const TRegKey root = TRegistryStore::RootKey(HKEY_CURRENT_USER);
  TRegKey key;
  for (const String& path :
       {String(u"a\\\\b"), String(u"a\nb"), String(256, u'k'), String(u"a\\")}) {
    EXPECT_EQ(RegistryStore().CreateKey(root, path, KEY_ALL_ACCESS, key), TRegStatus::InvalidName);
  }
  ASSERT_EQ(RegistryStore().CreateKey(root, u"a", KEY_ALL_ACCESS, key), TRegStatus::Success);
  // Value names are checked too: one with a line break is refused.
  EXPECT_EQ(RegistryStore().SetValue(key, u"line\nbreak", REG_SZ, StringData(u"x")),
            TRegStatus::InvalidName);
}

TEST(RegistryStoreTest, AHiveFileWithoutAFolderLiesInTheCurrentOne) {
  const TTempRegistry registry;
  const std::string cwd = std::filesystem::current_path().string();
  // The relative hive names are resolved against this folder; the store is scoped so it is
  // destroyed before the previous folder is restored.
  std::filesystem::current_path(registry.Folder());
  {
    TRegistryStore store(TRegistryLocations{THiveLocation{u"user.reg"}, THiveLocation{u"m.reg"}});
    TRegKey key;
    EXPECT_EQ(
        store.CreateKey(TRegistryStore::RootKey(HKEY_CURRENT_USER), u"A", KEY_ALL_ACCESS, key),
        TRegStatus::Success);
  }
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::exists(registry.Folder() + "/user.reg"));
}

// The lock's name "<hive>.lock" is the longest name that a save gives a file; a temporary file's
// keeps only the head of the hive's.
TEST(RegistryStoreTest, AHiveWhoseLockFileNameIsTooLongForItsFolderRefusesItsKeysUpFront) {
  const TTempRegistry registry;
  const std::string folder = registry.Folder() + "/user";
  std::filesystem::create_directories(folder);
  // _PC_NAME_MAX is the longest file name the folder allows; the hive name plus ".lock" adds five
  // characters and must fit within it.
  const auto longest = static_cast<size_t>(::pathconf(folder.c_str(), _PC_NAME_MAX));
  struct Case {
    size_t Length;
    bool Saved;
  };
  // With a limit of 255, 250 + 5 = 255 still fits, while 251 + 5 = 256 and 255 + 5 = 260 do not,
  // so only the first case can be saved.
  for (const Case& c : {Case{longest - 5, true}, Case{longest - 4, false}, Case{longest, false}}) {
    SCOPED_TRACE(c.Length);
    const std::string file = folder + "/" + std::string(c.Length, 'h');
    // Each length runs both with and without unnamed files, so the refusal does not depend on how
    // the temporary file is made.
    for (const bool withoutUnnamedFiles : {false, true}) {
      PutString(registry.Locations(), HKEY_CURRENT_USER, u"A", u"v", u"old");
      // The hive just saved under the usual name is moved to the long name; the error code keeps
      // remove from throwing when the lock is absent or its name is too long.
      std::filesystem::rename(registry.UserFile(), file);
      std::error_code tooLong;
      std::filesystem::remove(file + ".lock", tooLong);
      TRegistryLocations at = registry.Locations();
      at.User.FileName = FromUtf8(file);
      SetRegistryLocations(at);
      {
        TFailingFiles files;
        if (withoutUnnamedFiles) {
          files.WithoutUnnamedFiles();
        }
        TRegistry reg;
        // The creating open itself must fail for names that are too long, before any value is
        // written.
        ASSERT_EQ(reg.OpenKey(u"A", true), c.Saved);
        if (c.Saved) {
          reg.WriteString(u"v", u"new");
        }
      }
      EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"A", u"v"), c.Saved ? u"new" : u"old");
      // The usual locations are restored so that the next round's PutString and rename work on the
      // standard file.
      SetRegistryLocations(registry.Locations());
    }
  }
}

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "HOME"}) {
      const char* value = std::getenv(name);
      FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : FSaved) {
      // A variable that was absent before the test is unset again, not set to an empty value.
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

TEST_F(EnvironmentTest, HivesLieInTheXdgConfigurationFolders) {
  ::setenv("XDG_CONFIG_HOME", "/conf/user", 1);
  ::setenv("XDG_CONFIG_DIRS", "relative:/conf/site:/conf/other", 1);
  TRegistryLocations at = DefaultRegistryLocations();
  EXPECT_EQ(at.User.FileName, u"/conf/user/halcyon-registry/HKEY_CURRENT_USER.reg");
  EXPECT_EQ(at.Machine.FileName, u"/conf/site/halcyon-registry/HKEY_LOCAL_MACHINE.reg");
  // A folder name that is not UTF-8, or holds a backslash, names the same folder when the hive is
  // opened.
  for (const std::string folder : {"/conf/us\xE9r", "/conf/a\\b"}) {
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    // Converting back gives exactly the bytes in the variable, so the non-UTF-8 byte and the
    // backslash keep naming the same folder.
    EXPECT_EQ(ToOsPath(DefaultRegistryLocations().User.FileName),
              folder + "/halcyon-registry/HKEY_CURRENT_USER.reg");
  }

  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CONFIG_DIRS");
  ::setenv("HOME", "/home/someone", 1);
  at = DefaultRegistryLocations();
  // Without the XDG variables, the user hive falls back to HOME/.config and the machine hive to
  // /etc/xdg.
  EXPECT_EQ(at.User.FileName, u"/home/someone/.config/halcyon-registry/HKEY_CURRENT_USER.reg");
  EXPECT_EQ(at.Machine.FileName, u"/etc/xdg/halcyon-registry/HKEY_LOCAL_MACHINE.reg");

  ::unsetenv("HOME");
  // With HOME also unset there is no folder for the user hive, and DefaultRegistryLocations
  // throws.
  EXPECT_THROW(DefaultRegistryLocations(), ERegistryException);
}

}  // namespace
