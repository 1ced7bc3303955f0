#include "melvarod/users.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace melvaro::venue {

std::string_view RoleName(Role role) {
    return role == Role::Technician ? "technician" : "staff";
}

std::optional<Role> RoleFromName(std::string_view name) {
    if (name == "technician") {
        return Role::Technician;
    }
    if (name == "staff") {
        return Role::Staff;
    }
    return std::nullopt;
}

bool IsValidUserName(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '@';
        if (!ok) {
            return false;
        }
    }
    return true;
}

UsersResult ParseUsers(std::string_view text, const std::string& path) {
    UsersResult result;
    std::istringstream in{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::istringstream fields(line);
        std::string name, role, hash, extra;
        fields >> name;
        if (name.empty() || name.front() == '#') {
            continue;
        }
        fields >> role >> hash >> extra;
        const auto fail = [&](const std::string& why) {
            result.users.clear();
            result.error = path + ":" + std::to_string(number) + ": " + why;
        };
        if (!IsValidUserName(name)) {
            fail("'" + name + "' is no valid user name");
            return result;
        }
        const auto parsed = RoleFromName(role);
        if (!parsed) {
            fail("user " + name + ": the role must be technician or staff");
            return result;
        }
        if (!hash.starts_with("$argon2id$") || !extra.empty()) {
            fail("user " + name + ": expected an argon2id hash (made by 'melvarod passwd')");
            return result;
        }
        for (const User& user : result.users) {
            if (user.name == name) {
                fail("user " + name + " is given twice");
                return result;
            }
        }
        result.users.push_back({name, *parsed, hash});
    }
    return result;
}

UsersResult LoadUsers(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        UsersResult result;
        result.error = path + ": cannot read the users file (" + std::strerror(errno) + ")";
        return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseUsers(text.str(), path);
}

std::string SaveUser(const std::string& path, const User& user) {
    std::vector<User> users;
    if (::access(path.c_str(), F_OK) == 0) {
        UsersResult loaded = LoadUsers(path);
        if (!loaded.error.empty()) {
            return loaded.error;
        }
        users = std::move(loaded.users);
    }
    bool replaced = false;
    for (User& existing : users) {
        if (existing.name == user.name) {
            existing = user;
            replaced = true;
        }
    }
    if (!replaced) {
        users.push_back(user);
    }
    std::string text = "# melvarod users: NAME ROLE HASH. Change with 'melvarod passwd'.\n";
    for (const User& entry : users) {
        text += entry.name + ' ' + std::string(RoleName(entry.role)) + ' ' + entry.hash + '\n';
    }
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0) {
        return temporary + ": " + std::strerror(errno);
    }
    // Keeps the owner and group of the old file, so the service can still read it.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) {
        (void)::fchown(fd, old.st_uid, old.st_gid);
        ::fchmod(fd, old.st_mode & 0660);
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!written || !synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temporary.c_str());
        return path + ": " + why;
    }
    return {};
}

namespace {

// argon2id at 12 MiB and 3 passes, one of the settings the common password
// guidance counts as equal to 19 MiB and 2 (libsodium's "interactive" takes
// 64 MiB). The service checks one login at a time, and a venue's service is
// to stay within 30 MB with every room and client; 64 MiB a login would
// triple that. Hashes made with other limits still verify by their own.
constexpr unsigned long long kHashPasses = 3;
constexpr std::size_t kHashMemory = 12u * 1024 * 1024;

} // namespace

std::string HashPassword(std::string_view password) {
    if (sodium_init() < 0) {
        return {};
    }
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), kHashPasses, kHashMemory) != 0) {
        return {};
    }
    return hash;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
    if (sodium_init() < 0) {
        return false;
    }
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string UnmatchableHash() {
    if (sodium_init() < 0) {
        return {};
    }
    // Written out as crypto_pwhash_str writes a hash, with HashPassword's
    // limits, but with a random salt and digest: checking against it is
    // argon2id's full work, and no password gives a random 256-bit digest.
    // Hashing a random password instead took the hash's memory at every start.
    unsigned char salt[crypto_pwhash_SALTBYTES];
    unsigned char digest[32];
    randombytes_buf(salt, sizeof salt);
    randombytes_buf(digest, sizeof digest);
    constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    char salt64[sodium_base64_ENCODED_LEN(sizeof salt, kVariant)];
    char digest64[sodium_base64_ENCODED_LEN(sizeof digest, kVariant)];
    sodium_bin2base64(salt64, sizeof salt64, salt, sizeof salt, kVariant);
    sodium_bin2base64(digest64, sizeof digest64, digest, sizeof digest, kVariant);
    std::string hash = std::string(crypto_pwhash_STRPREFIX) +
                       "v=19$m=" + std::to_string(kHashMemory / 1024) +
                       ",t=" + std::to_string(kHashPasses) + ",p=1$" + salt64 + "$" + digest64;
    // Only a hash that parses, with these limits, costs what a user's does.
    if (crypto_pwhash_str_needs_rehash(hash.c_str(), kHashPasses, kHashMemory) != 0) {
        return {};
    }
    return hash;
}

} // namespace melvaro::venue
