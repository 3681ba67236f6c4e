// The command line of the sign driver:
//
//   sitesign --broker HOST:PORT --line DEVICE (--zone ZONE --addr N)...
//
// Each --zone is followed by the --addr of the display that shows its free
// count; a zone may be named more than once (several displays), and several
// zones may share a line.
#ifndef SITESIGN_SIGN_OPTIONS_H_
#define SITESIGN_SIGN_OPTIONS_H_

#include <string>
#include <vector>

namespace sitesign {

// One display on the line: the zone whose free count it shows, at its
// display address (0-255, the frame's address byte).
struct ZoneDisplay {
  std::string zone;
  int addr = 0;
};

struct SignOptions {
  std::string broker_host;
  int broker_port = 0;
  std::string line;
  std::vector<ZoneDisplay> displays;

  // Parses argv[1..argc-1]. False with the reason in *why on an unknown or
  // incomplete option, a HOST:PORT without a port in 1-65535, a zone name
  // that is not a valid site id, an address outside 0-255, a --zone without
  // its --addr, a display named twice, or no display at all.
  static bool Parse(int argc, char** argv, SignOptions* out, std::string* why);
};

// Splits "HOST:PORT" (the last colon separates). False when either part is
// missing or the port is not a number in 1-65535.
bool ParseHostPort(const std::string& text, std::string* host, int* port);

}  // namespace sitesign

#endif  // SITESIGN_SIGN_OPTIONS_H_
