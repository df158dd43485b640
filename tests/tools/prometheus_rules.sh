#!/bin/bash
# The shipped Prometheus rules: promtool's check (syntax, expressions,
# templates) and its unit tests (prometheus_rules_test.yml: input series for
# every alert, firing and not firing, and the recorded speeds).
# Skipped, with exit code 77, without promtool (tools/install-deps installs it).
# Usage: prometheus_rules.sh SOURCE_DIR
set -u
source=$1
command -v promtool >/dev/null || { echo "skipped: no promtool (tools/install-deps installs it)"; exit 77; }
promtool check rules "$source/tools/prometheus/zrtbench.rules.yml" || exit 1
# promtool reads the rule files relative to the test file's folder.
cd "$source/tests/tools" && promtool test rules prometheus_rules_test.yml
