#pragma once
// What a folder tree holds, looked at without following links: each entry's kind, permissions,
// owner, group, identity, content (a link's: where it leads), access ACL and other extended
// attributes. Two looks, before and after something ran, show every file it made, removed or
// changed.
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

struct TFileState {
  mode_t Mode = 0;  // with the kind of file
  uid_t Owner = 0;
  gid_t Group = 0;
  dev_t Device = 0;
  ino_t Inode = 0;
  // A plain file's bytes; where a link leads.
  std::string Content;
  // The access ACL in its short text form; empty for a link, which has none.
  std::string Acl;
  // The extended attributes other than ACLs, by name.
  std::map<std::string, std::string> Attributes;

  bool operator==(const TFileState&) const = default;

  bool IsFile() const { return S_ISREG(Mode); }
  bool IsLink() const { return S_ISLNK(Mode); }
};

// The entries below a folder (not the folder itself) by their paths.
using TTreeSnapshot = std::map<std::string, TFileState>;

// The access ACL of the file at path, which may be a folder or a pipe but no link, as text such as
// "u::rw-,u:4305:r--,g::---,m::r--,o::---"; empty where it cannot be read.
inline std::string AclText(const std::string& path) {
  const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) {
    return std::string();
  }
  char* text = ::acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE);
  std::string result = text == nullptr ? std::string() : text;
  ::acl_free(text);
  ::acl_free(acl);
  return result;
}

inline std::map<std::string, std::string> ExtendedAttributesOf(const std::string& path) {
  std::map<std::string, std::string> attributes;
  std::string names(
      static_cast<size_t>(std::max<ssize_t>(::llistxattr(path.c_str(), nullptr, 0), 0)), '\0');
  const ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
  for (size_t at = 0; length > 0 && at < static_cast<size_t>(length);) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.starts_with("system.posix_acl_")) {
      continue;
    }
    std::string value(static_cast<size_t>(std::max<ssize_t>(
                          ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0), 0)),
                      '\0');
    const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
    attributes[name] = value;
  }
  return attributes;
}

inline std::string FileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The state of the entry at path, which must be there. A pipe is never opened: that could wait.
inline TFileState StateOf(const std::string& path) {
  struct stat info {};
  TFileState state;
  if (::lstat(path.c_str(), &info) != 0) {
    return state;
  }
  state.Mode = info.st_mode;
  state.Owner = info.st_uid;
  state.Group = info.st_gid;
  state.Device = info.st_dev;
  state.Inode = info.st_ino;
  if (S_ISREG(info.st_mode)) {
    state.Content = FileContent(path);
  } else if (S_ISLNK(info.st_mode)) {
    state.Content = std::filesystem::read_symlink(path).string();
  }
  if (!S_ISLNK(info.st_mode)) {
    state.Acl = AclText(path);
  }
  state.Attributes = ExtendedAttributesOf(path);
  return state;
}

// Every entry below root, links not followed; file systems mounted below it are looked into.
inline TTreeSnapshot SnapshotOf(const std::string& root) {
  TTreeSnapshot snapshot;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    snapshot[entry.path().string()] = StateOf(entry.path().string());
  }
  return snapshot;
}

// A short mark of the bytes, so that two accounts of a file show whether its content changed.
inline std::string Fingerprint(const std::string& bytes) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : bytes) {
    hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  }
  std::ostringstream out;
  out << std::hex << hash;
  return out.str();
}

// A short account of a state, for a failure message.
inline std::string Describe(const TFileState& state) {
  std::ostringstream out;
  const char* kind = S_ISREG(state.Mode)    ? "file"
                     : S_ISLNK(state.Mode)  ? "link"
                     : S_ISDIR(state.Mode)  ? "folder"
                     : S_ISFIFO(state.Mode) ? "pipe"
                                            : "other";
  out << kind << " " << std::oct << (state.Mode & 07777) << std::dec << " " << state.Owner << ":"
      << state.Group;
  if (S_ISLNK(state.Mode)) {
    out << " -> " << state.Content;
  } else if (S_ISREG(state.Mode)) {
    out << ", " << state.Content.size() << " bytes #" << Fingerprint(state.Content);
  }
  // Only an ACL beyond the mode has a mask.
  if (state.Acl.find("m::") != std::string::npos) {
    out << ", ACL " << state.Acl;
  }
  for (const auto& [name, value] : state.Attributes) {
    out << ", " << name << "=" << value;
  }
  out << ", inode " << state.Inode;
  return out.str();
}
