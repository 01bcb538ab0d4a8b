#!/usr/bin/env bash
# valgrind memcheck over the GoogleTest suite of the default build: no
# errors and no leaks. Installs valgrind when it is missing; expects the
# default preset to have been built (scripts/test.sh default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh valgrind
LC_ALL=C valgrind -q --error-exitcode=99 --leak-check=full \
  --suppressions=scripts/valgrind.supp \
  --errors-for-leak-kinds=definite,indirect,possible \
  build/default/tests/kitbag_tests --gtest_brief=1
