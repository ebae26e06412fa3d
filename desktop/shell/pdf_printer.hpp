#pragma once
// HTML to PDF with WebKitGTK's print operation: the page is laid out in an
// off-screen web view (JavaScript off, and a content-security policy the view
// is made with, so nothing is fetched from the network) and printed to a file
// at the page size and margins asked for.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "message/pdf/pdf_export.hpp"

namespace tovra::desktop {

// After the last print the printer's web context, and the network process
// WebKit keeps for it, stay this long for a print that follows, then end.
inline constexpr std::chrono::milliseconds kPrintEngineKept{30'000};

class WebKitPdfPrinter : public PdfRenderer {
 public:
  // Made on the toolkit's main thread; work is carried there through post.
  explicit WebKitPdfPrinter(std::function<void(std::function<void()>)> post,
                            std::chrono::milliseconds engine_kept = kPrintEngineKept);
  ~WebKitPdfPrinter() override;

  // From any thread: another thread waits for the main loop to print; the
  // main thread runs the loop itself until the print has finished.
  Result<std::string> render(std::string_view html, const PdfPageSetup& page) override;

 private:
  struct Engine;
  std::function<void(std::function<void()>)> post_;
  std::thread::id main_thread_;
  std::shared_ptr<Engine> engine_;  // main thread only
};

}  // namespace tovra::desktop
