#pragma once

#include <optional>
#include <string>

namespace melvaro::sim {

// A symbolic link to the slave at a fixed path (--link), so a port setting can name
// the simulator without knowing which /dev/pts number it got this time.
class SlaveLink {
public:
    SlaveLink() = default;
    SlaveLink(const SlaveLink&) = delete;
    SlaveLink& operator=(const SlaveLink&) = delete;
    ~SlaveLink() { Remove(); }

    // Makes `path` point at `target`. An existing symbolic link there is replaced;
    // anything else (a regular file, a directory) is left alone and refused.
    std::optional<std::string> Make(const std::string& path, const std::string& target);

    // Removes the link, unless someone has since put something else at its path.
    void Remove();

private:
    std::string path_;
    std::string target_;
};

} // namespace melvaro::sim
