#!/bin/sh
# LibreOffice as the tests start it: installed as build-test/tests/bin/soffice
# (tests/CMakeLists.txt), first on every test's PATH, it runs the real soffice
# with the same arguments.
# Each test gives LibreOffice a new profile folder; a profile that has never
# recorded which version last ran makes LibreOffice run its drawing self-test
# at every start, headless too (9 processor seconds and a gigabyte of fresh
# memory a start, against 1.5 without it). So a new profile is first told that
# the installed version has run before, as a person's profile is after their
# first start (and filled in as after it, below). The conversion's settings
# are LibreOffice's defaults all the same.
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
# Tells a profile that the installed version has run before.
ready() {
  mkdir -p "$1/user" && cat >"$1/user/registrymodifications.xcu" <<XCU
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>$version</value></prop></item>
</oor:items>
XCU
}
if [ -n "$profile" ] && [ ! -e "$profile/user/registrymodifications.xcu" ] && [ -r "$settings" ]; then
  version=$(sed -n '/"ooSetupVersion">/{n;s|.*<value>\(.*\)</value>.*|\1|p;q;}' "$settings")
  if [ -n "$version" ]; then
    # A new profile is also filled in at the first start (basic libraries,
    # the database list, the auto-text ...): a third of a short
    # conversion's processor time. The tests' first LibreOffice start makes
    # such a profile once, with no document, beside this script
    # (soffice-profile-VERSION); every new profile is a copy of it. The
    # language it records is left out, so each start still takes its own.
    template=$here/../soffice-profile-$version
    if [ ! -e "$template/user/registrymodifications.xcu" ] && made=$(mktemp -d "$template.XXXXXX" 2>/dev/null); then
      if ready "$made" && "$real" --headless --norestore --terminate_after_init \
          "-env:UserInstallation=file://$made" >/dev/null 2>&1 && [ -e "$made/user/registrymodifications.xcu" ]; then
        sed -i '/org.openoffice.Setup\/L10N/d' "$made/user/registrymodifications.xcu"
        # Another test may have made it meanwhile: the first one stays.
        mv -T "$made" "$template" 2>/dev/null || rm -rf "$made"
      else
        rm -rf "$made"
      fi
    fi
    if [ -e "$template/user/registrymodifications.xcu" ] && mkdir -p "$profile" && cp -R "$template/." "$profile/"; then
      :
    else
      ready "$profile"
    fi
  fi
fi
exec "$real" "$@"
