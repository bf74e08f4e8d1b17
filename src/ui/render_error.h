// Why a picture could not be drawn, encoded or written; the drawing and the PNG encoding share
// it so that callers handle one error type.
//
//   if (!png) log(png.error().message());
//
// A plain value; any thread.
#pragma once

#include <string>

namespace tessary::ui {

struct RenderError {
  std::string detail;

  const std::string& message() const { return detail; }
};

}  // namespace tessary::ui
