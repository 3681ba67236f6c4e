// The site file: levels, zones, cameras, spaces, signs and operator logins of
// one site, as sitehub reads it at start.
#ifndef SITEHUB_SITE_FILE_H_
#define SITEHUB_SITE_FILE_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sitehub {

struct SiteLevel {
  std::string name;
  int64_t width = 0;
  int64_t height = 0;
};

struct SiteZone {
  std::string name;
  std::string level;
};

struct SiteCamera {
  std::string id;
  std::string addr;  // empty: not given
};

struct SiteSpace {
  std::string camera;
  int space = 0;  // 1-3
  std::string zone;
  std::string name;
  int64_t x = 0;
  int64_t y = 0;
};

struct SiteSign {
  std::string name;
  std::vector<std::pair<std::string, int>> zones;  // zone, display address
};

struct SiteUser {
  std::string name;
  std::string salt;  // hex
  std::string hash;  // hex
};

// The parsed file with look-ups by name. Every reference in it is resolved:
// a zone's level, a space's camera and zone, a sign's zones exist.
struct SiteFile {
  std::vector<SiteLevel> levels;
  std::vector<SiteZone> zones;
  std::vector<SiteCamera> cameras;
  std::vector<SiteSpace> spaces;
  std::vector<SiteSign> signs;
  std::vector<SiteUser> users;

  // The entry of that name, or nullptr.
  const SiteZone* FindZone(const std::string& name) const;
  const SiteCamera* FindCamera(const std::string& id) const;
  const SiteSpace* FindSpace(const std::string& camera, int space) const;
  // The spaces of a zone, in file order.
  std::vector<const SiteSpace*> SpacesOfZone(const std::string& zone) const;
};

}  // namespace sitehub

#endif  // SITEHUB_SITE_FILE_H_
