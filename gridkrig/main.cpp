#include <iostream>

#include "console/program.h"
#include "gridkrig.h"

namespace {
const sv::ProgramInfo info{
    "gridkrig",
    "Usage: gridkrig\n"
    "Filters scattered samples by 20 passes of sequential kriging in a weighted\n"
    "random order (von Karman covariance, up to 10 neighbours) and writes the\n"
    "average of each sample's 20 filtered values.\n"
    "Reads  ../atl.dir/li_map.dir/lishelf_rc.xyzgr  (x y d z s per sample)\n"
    "Writes ../atl.dir/li_map.dir/lishelf_res.xyzg  (x y d average z)\n"
    "Both paths are relative to the working directory. No questions are asked.\n"};
}

int main(int argc, char** argv) {
  return sv::run_program(argc, argv, info, [] { gridkrig::run(std::cout); });
}
