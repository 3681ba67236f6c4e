// Checks of setting bodies that a configuration command refuses before it
// stores anything: a document the server could not apply once stored (after
// a restart too) is answered as a failure and leaves the setting in force.
#ifndef BUSINESSSERVER_SERVER_SETTING_CHECKS_H_
#define BUSINESSSERVER_SERVER_SETTING_CHECKS_H_

#include <json/json.h>

namespace businessserver {

// True when a "set_dev_pos" body {"pos": n} names a position group 0-3.
// False when the body is not an object, or "pos" is missing, not an integer
// or outside 0-3.
bool DevicePositionValid(const Json::Value& body);

// True when a "set_parking_color_cfg" body can be evaluated by the LED logic:
// the body is an object (or null), "parkingledcolorcfg" is an object when
// present, and each colour and twinkle member and "externalcontrol_enable"
// that is present is an integer. Absent members are allowed (they read as 0).
bool ColorDocumentKindsValid(const Json::Value& body);

// True when a "set_site_cfg" body {"enable": 0|1, "host": text, "port": n}
// can be used by the site link: all three members present, "enable" 0 or 1,
// "host" empty (no site) or a host name or address of at most 253 bytes
// (letters, digits, ".", "-", "_" and ":" for IPv6, not starting with "-"),
// "port" an integer 1-65535.
bool SiteConfigValid(const Json::Value& body);

}  // namespace businessserver

#endif  // BUSINESSSERVER_SERVER_SETTING_CHECKS_H_
