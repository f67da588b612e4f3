# Sourced by the test scripts. write_memory_resources <build folder> writes the resource spec
# that ctest's --resource-spec-file reads there and prints its path.
# The whole-program runs take units of a "memory" resource (256 MiB each; see KestroTargets.cmake):
# ctest starts no more of them at once than the free memory holds, 8 GiB kept for the other tests.
# At least the largest single request (a sanitizer batch of four runs, 24 units) is always there,
# or ctest would refuse that test.
write_memory_resources() {
  local avail_mib slots spec
  avail_mib=$(( $(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) / 1024 ))
  slots=$(( (avail_mib - 8192) / 256 ))
  [ "$slots" -ge 32 ] || slots=32
  spec="$PWD/$1/memory-resources.json"
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"memory": [{"id": "0", "slots": %d}]}]}\n' "$slots" >"$spec"
  echo "$spec"
}
