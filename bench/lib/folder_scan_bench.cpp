// folder_scan_bench make FOLDER OTHER AUDIO   fills FOLDER with OTHER empty non-audio files and
//                                             AUDIO empty .flac files, 1,000 to a sub-folder
// folder_scan_bench scan FOLDER               scans FOLDER as add_to_queue does; prints the files
//                                             found, the seconds and the peak memory it added
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/app/audio_file_scan.h"

namespace {

long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

int make(const std::filesystem::path& folder, long other, long audio) {
  for (long i = 0; i < other; ++i) std::ofstream(folder / ("cover art " + std::to_string(i) + ".jpg"));
  for (long i = 0; i < audio; ++i) {
    const std::filesystem::path album = folder / ("album " + std::to_string(i / 1000));
    std::filesystem::create_directories(album);
    std::ofstream(album / ("track " + std::to_string(i) + ".flac"));
  }
  return 0;
}

int scan(const std::string& folder) {
  const long before = peak_resident_kib();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> found;
  orvane::ScanBudget budget;
  orvane::collect_audio_files(folder, found, budget);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("files %zu  seconds %.3f  peak memory added %ld KiB\n", found.size(), seconds,
              peak_resident_kib() - before);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 5) {
    std::filesystem::create_directories(argv[2]);
    return make(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  }
  if (mode == "scan" && argc == 3) return scan(argv[2]);
  std::fprintf(stderr, "usage: folder_scan_bench make FOLDER OTHER AUDIO | scan FOLDER\n");
  return 2;
}
