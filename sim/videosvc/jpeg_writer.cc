#include "jpeg_writer.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "kxlogging.h"

namespace videosvc {

namespace {

// Encodes the rows of `area` into memory (so a failing disk is an ordinary
// write error here, not libjpeg's exit), converting each row to interleaved
// Y, Cb, Cr triples (the chroma of each 2 x 2 block repeated).
std::vector<unsigned char> Encode(const YuvCanvas& canvas, const Rect& area, int quality) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(area.Width());
  cinfo.image_height = static_cast<JDIMENSION>(area.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(area.Width()) * 3);
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const Yuv c = canvas.At(x, y);
      JSAMPLE* p = &row[static_cast<size_t>(x - area.left) * 3];
      p[0] = c.y;
      p[1] = c.u;
      p[2] = c.v;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<unsigned char> out(buffer, buffer + size);
  free(buffer);
  return out;
}

}  // namespace

bool JpegWriter::Write(const YuvCanvas& canvas, const Rect& area, const std::string& path,
                       int quality) {
  const Rect k = canvas.Clip(area);
  if (k.Width() <= 0 || k.Height() <= 0) {
    KX_LOG(KX_LOG_ERROR) << "picture " << path << ": empty area";
    return false;
  }
  const std::string part = path + ".part";
  FILE* f = fopen(part.c_str(), "wb");
  if (!f) {
    KX_LOG(KX_LOG_ERROR) << "picture " << part << ": " << strerror(errno);
    return false;
  }
  const std::vector<unsigned char> jpeg = Encode(canvas, k, quality);
  const bool written = fwrite(jpeg.data(), 1, jpeg.size(), f) == jpeg.size() && fflush(f) == 0;
  const int saved = errno;
  fclose(f);
  if (!written || rename(part.c_str(), path.c_str()) != 0) {
    KX_LOG(KX_LOG_ERROR)
        << "picture " << path << ": " << strerror(written ? errno : saved);
    unlink(part.c_str());
    return false;
  }
  return true;
}

}  // namespace videosvc
