# The machine a figure is measured on, read when the bench runs: sourced by
# the bench scripts, which call machine_report [BUILD_DIR] before their
# figures; given the build folder, it names the compiler and build type too.
machine_report() {
  local model extensions caches compiler
  model=$(lscpu | sed -n 's/^Model name: *//p')
  # The extensions that a vector path could use, in the order the kernel lists them.
  extensions=$(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' |
    grep -x -E 'sse2|ssse3|sse4_1|sse4_2|avx|avx2|fma|bmi2|pclmulqdq|vpclmulqdq|gfni|avx512[a-z_]*|simd|asimd|sve' |
    tr '\n' ' ')
  caches=$(lscpu | sed -n 's/^\(L[123][di]* cache\): *\(.*\)/\1 \2/p' | paste -sd ';' | sed 's/;/; /g')
  echo "-- processor: ${model:-unknown}, $(nproc) CPUs, $(lscpu | sed -n 's/^Thread(s) per core: *//p') thread(s) a core"
  echo "-- vector extensions: ${extensions:-none listed}"
  echo "-- caches: ${caches:-not reported}; one core's L1d $(getconf LEVEL1_DCACHE_SIZE) B, L2 $(getconf LEVEL2_CACHE_SIZE) B"
  if [[ -n "${1:-}" && -f "$1/CMakeCache.txt" ]]; then
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$1/CMakeCache.txt")
    echo "-- build: $("${compiler:-c++}" --version | head -1), $(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$1/CMakeCache.txt")"
  fi
  echo "-- load average now: $(cut -d' ' -f1-3 /proc/loadavg) (of $(nproc))"
}
