#include "site_file.h"

namespace sitehub {

const SiteZone* SiteFile::FindZone(const std::string& name) const {
  for (const SiteZone& z : zones)
    if (z.name == name) return &z;
  return nullptr;
}

const SiteCamera* SiteFile::FindCamera(const std::string& id) const {
  for (const SiteCamera& c : cameras)
    if (c.id == id) return &c;
  return nullptr;
}

const SiteSpace* SiteFile::FindSpace(const std::string& camera, int space) const {
  for (const SiteSpace& s : spaces)
    if (s.camera == camera && s.space == space) return &s;
  return nullptr;
}

std::vector<const SiteSpace*> SiteFile::SpacesOfZone(const std::string& zone) const {
  std::vector<const SiteSpace*> out;
  for (const SiteSpace& s : spaces)
    if (s.zone == zone) out.push_back(&s);
  return out;
}

}  // namespace sitehub
