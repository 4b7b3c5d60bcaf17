#!/bin/sh
# run_with_compiler.sh COMPILER PROJECT_COMPILER COMMAND...
#
# A rule launcher for the targets that build with a compiler other than the
# project's: runs COMMAND with COMPILER in place of its first word when that
# is PROJECT_COMPILER, and any other COMMAND (the resource compiler, CMake's
# own steps) as it is.
compiler=$1
project_compiler=$2
shift 2
if [ "$1" = "$project_compiler" ]; then
  shift
  exec "$compiler" "$@"
fi
exec "$@"
