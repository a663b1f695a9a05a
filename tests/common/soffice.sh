#!/bin/sh
# LibreOffice as the tests start it: installed as build-test/tests/bin/soffice
# (tests/CMakeLists.txt), first on every test's PATH, it runs the real soffice
# with the same arguments.
# Each test gives LibreOffice a new profile folder; a profile that has never
# recorded which version last ran makes LibreOffice run its drawing self-test
# at every start, headless too (9 processor seconds and a gigabyte of fresh
# memory a start, against 1.5 without it). So a new profile is first told that
# the installed version has run before, as a person's profile is after their
# first start. Nothing else in the profile or the conversion changes.
here=$(cd "$(dirname "$0")" && pwd)
real=
rest=$PATH
while [ -n "$rest" ]; do
  dir=${rest%%:*}
  case $rest in *:*) rest=${rest#*:} ;; *) rest= ;; esac
  [ "$(cd "$dir" 2>/dev/null && pwd)" = "$here" ] && continue
  if [ -x "$dir/soffice" ]; then
    real=$dir/soffice
    break
  fi
done
if [ -z "$real" ]; then
  echo "soffice: LibreOffice is not installed (package libreoffice-calc)" >&2
  exit 127
fi
profile=
for arg; do
  case $arg in -env:UserInstallation=file://*) profile=${arg#-env:UserInstallation=file://} ;; esac
done
settings=$(dirname "$(readlink -f "$real")")/../share/registry/main.xcd
if [ -n "$profile" ] && [ ! -e "$profile/user/registrymodifications.xcu" ] && [ -r "$settings" ]; then
  version=$(sed -n '/"ooSetupVersion">/{n;s|.*<value>\(.*\)</value>.*|\1|p;q;}' "$settings")
  if [ -n "$version" ] && mkdir -p "$profile/user"; then
    cat >"$profile/user/registrymodifications.xcu" <<XCU
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>$version</value></prop></item>
</oor:items>
XCU
  fi
fi
exec "$real" "$@"
