// Writing a run of bytes into a flash area through the flash driver, unit by
// unit, stepping over bad units.
#ifndef WEBSERVER_UPLOAD_KX_NAND_WRITE_H_
#define WEBSERVER_UPLOAD_KX_NAND_WRITE_H_

#include <stdint.h>

#include "nand_device.h"
#include "nand_opt.h"

namespace webserver {

// Writes `opt->size` bytes from `opt->data` into area `opt->area` from
// `opt->offset` on, through the flash device "/dev/kx_nand" (below the device
// root on a workstation). Each unit goes to the driver on its own; a short
// last piece is padded with zero bytes to a full unit. A unit the driver
// reports bad is stepped over: the data keeps its order and lands one unit
// further back for each bad unit met.
//
// Returns the number of bytes written (`opt->size` on success) or -1 when an
// argument is null, the device cannot be opened, it reports no write unit, a
// write fails (any driver answer other than a byte count or 0), or the skip
// count would overflow. `*skip` receives the number of bytes by which bad
// units pushed the data back, so the caller can move its next offset on by
// `opt->size + *skip`.
int kx_nand_write(platform::nand_opt* opt, uint32_t* skip);

// The same over an opened device.
int NandWrite(platform::NandDevice& device, const platform::nand_opt& opt, uint32_t* skip);

}  // namespace webserver

#endif  // WEBSERVER_UPLOAD_KX_NAND_WRITE_H_
