# Sourced by scripts/test and scripts/demo (from the checkout's root): the
# settings of the Windows trees, the check whether this kernel runs 32-bit
# programs, and the configure of the x86_64 tree that carries the Wine runs
# where it runs none. Written once so
# that the two scripts share that tree without rebuilding it.

# The native tree whose readlet-ocrd the Wine tests of real recognition run.
VARN_NATIVE_TREE=build/native
VARN_WIN64_TREE=build/win64

# Settings of the Windows trees that leave the programs' bytes as
# scripts/release builds them. Every tree built here treats a warning in our
# own code as an error. A tree configured before may still hold endpoint
# settings of its own, or another worker to pack, in its cache: they go, so
# the defaults apply.
VARN_TREE_ARGS=(-DVARN_OCRD_BIN="$(pwd)/$VARN_NATIVE_TREE/bin/readlet-ocrd" -DVARN_WERROR=ON "-UREADLET_*"
  -UVARNKIT_READLET_BAK)

# That build exists only for testing, so it is optimised less, which
# compiles much faster.
configure_win64_tree() {
  cmake -S . -B "$VARN_WIN64_TREE" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" \
    "${VARN_TREE_ARGS[@]}"
}

# Whether Wine runs a 32-bit program here. Some kernels run no 32-bit code
# at all, and Wine 8 needs its 32-bit loader for a 32-bit program.
runs_32bit_programs() {
  /usr/lib/wine/wine --version >/dev/null 2>&1
}
