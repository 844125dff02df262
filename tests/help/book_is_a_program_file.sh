#!/bin/bash
# Usage: book_is_a_program_file.sh NINJA BUILD_DIR
# Passes when the commands that build the target program_files (which `make run` builds
# alone) install the help book beside the program under both names it asks for.
set -u
commands=$("$1" -C "$2" -t commands program_files) || exit 1
for name in QPN_RDX RDX; do
  if ! grep -q "copy_directory .*/bin/$name\.chm\( \|$\)" <<< "$commands"; then
    echo "program_files does not install the help book $name.chm"
    exit 1
  fi
done
