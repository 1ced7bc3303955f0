#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace melvaro::venue {

enum class Role { Technician, Staff };

std::string_view RoleName(Role role);
std::optional<Role> RoleFromName(std::string_view name);

struct User {
    std::string name;
    Role role = Role::Staff;
    std::string hash; // argon2id, as crypto_pwhash_str writes it
};

// The users file: one "NAME ROLE HASH" per line; '#' starts a comment. Only
// hashes are kept, never a password.
struct UsersResult {
    std::vector<User> users;
    std::string error; // "FILE:LINE: problem" or the system's reason
};
UsersResult LoadUsers(const std::string& path);
UsersResult ParseUsers(std::string_view text, const std::string& path);

// Adds or replaces a user and writes the file in one step (mode 0640).
// Returns the error, empty on success.
std::string SaveUser(const std::string& path, const User& user);

// Names as the file and the login take them: 1 to 64 letters, digits, '.', '-', '_', '@'.
bool IsValidUserName(std::string_view name);

// argon2id at 12 MiB and 3 passes. Empty on failure (out of memory).
std::string HashPassword(std::string_view password);
bool VerifyPassword(const std::string& hash, std::string_view password);

// A hash in HashPassword's form (its limits, random salt and digest) that no
// password matches: checking a password against it costs what checking a
// user's does. Empty on failure.
std::string UnmatchableHash();

} // namespace melvaro::venue
