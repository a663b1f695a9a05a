// The layering check (scripts/layers.py) on small trees made for each case:
// an include down the floors passes; one up, one sideways between folders of
// one floor, and a folder of program code the table does not name fail with
// the file and line; the tests' own files are not the program's and are never
// checked. Then the real tree, which must pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "tests/common/shell_out.h"

namespace fs = std::filesystem;

namespace {

// One small source tree and the verdict the script must give on it. A case holds only the files
// its own verdict needs, so a failure points at a single rule.
struct LayerCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> files;  // path, text
  int status;
  // Must not be null, because the loop reads its first character to tell whether there is a
  // message to look for.
  const char* says;  // a line the check must print ("" when it passes)
};

// Hands back what pythonOut returns for the run and passes status on to it. Both tests go through
// here, so the made trees and the real one are judged by the same script.
std::string layersRun(const fs::path& root, int* status) {
  // The script is taken from the source tree even when root is a made tree. The made trees hold no
  // layer table, so they are measured by the program's own floors, and moving a floor can change
  // the verdicts expected below.
  const fs::path script = fs::path(KORVE_SOURCE_ROOT) / "scripts" / "layers.py";
  return pythonOut(script.string() + " --root " + root.string(), status);
}

}  // namespace

// Runs the cases one after the other, each on a tree of its own. The checks are EXPECTs, so a case
// that fails is reported by name and the remaining ones still run.
TEST(LayersCheck, FindsEveryIncludeThatRunsUpOrSideways) {
  // A file belongs to the floor of its own folder, not to one of the folders inside it:
  // print/printing.h counts as print/, which lies above print/base/. In the same way supervisor/
  // and ss/files/ stand above their subfolders, while lang/ has no floor for files placed directly
  // in it, so lang/newfn.cpp is refused. That message and the one for newthing/ name just the
  // folder, with no file or line.
  const std::vector<LayerCase> cases = {
      {"down the floors",
       {{"core/mem.h", "#pragma once\n"},
        {"supervisor/keys/key.h", "#pragma once\n#include \"core/mem.h\"\n"},
        {"supervisor/keys/key.cpp", "#include \"supervisor/keys/key.h\"\n#include <cstdio>\n"},
        {"wp/output/print.cpp", "#include \"supervisor/keys/key.h\"\n#include \"wp/model/doc.h\"\n"},
        {"wp/model/doc.h", "#pragma once\n"}},
       0,
       ""},
      {"up a floor",
       {{"core/mem.h", "#pragma once\n"},
        {"supervisor/keys/key.h", "#pragma once\n"},
        {"core/mem.cpp", "#include \"core/mem.h\"\n#include \"supervisor/keys/key.h\"\n"}},
       1,
       "core/mem.cpp:2: includes supervisor/keys/key.h (supervisor/keys/ is a higher floor than core/)"},
      {"up inside one module's folders",
       {{"wp/model/doc.cpp", "\n\n#include \"wp/output/print.h\"\n"}, {"wp/output/print.h", "#pragma once\n"}},
       1,
       "wp/model/doc.cpp:3: includes wp/output/print.h (wp/output/ is a higher floor than wp/model/)"},
      {"sideways on one floor",
       {{"comm/line.cpp", "#include \"print/base/job.h\"\n"}, {"print/base/job.h", "#pragma once\n"}},
       1,
       "comm/line.cpp:1: includes print/base/job.h (print/base/ is a folder on the same floor as comm/)"},
      {"sideways between printing's folders",
       {{"print/plotter/plotdev.cpp", "#include \"print/drivers/pcl.h\"\n"}, {"print/drivers/pcl.h", "#pragma once\n"}},
       1,
       "print/plotter/plotdev.cpp:1: includes print/drivers/pcl.h (print/drivers/ is a folder on the same floor as "
       "print/plotter/)"},
      {"a printing floor up to the start-up",
       {{"print/base/driver.cpp", "#include \"print/printing.h\"\n"}, {"print/printing.h", "#pragma once\n"}},
       1,
       "print/base/driver.cpp:1: includes print/printing.h (print/ is a higher floor than print/base/)"},
      {"the database's floors: each includes those below it",
       {{"db/services/dbpaint.h", "#pragma once\n#include \"db/storage/db.h\"\n"},
        {"db/views/view.cpp", "#include \"db/services/dbpaint.h\"\n"},
        {"db/views/view.h", "#pragma once\n"},
        {"db/commands/dbsetup.cpp", "#include \"db/views/view.h\"\n#include \"db/services/dbpaint.h\"\n"},
        {"db/commands/dbsetup.h", "#pragma once\n"},
        {"db/transfer/dbappend.cpp", "#include \"db/commands/dbsetup.h\"\n"},
        {"db/transfer/dbappend.h", "#pragma once\n"},
        {"db/design/vwdrebuild.cpp", "#include \"db/transfer/dbappend.h\"\n#include \"db/views/view.h\"\n"},
        {"db/design/vwdband.h", "#pragma once\n"},
        {"db/reports/rpdesign.cpp", "#include \"db/design/vwdband.h\"\n"},
        {"db/storage/db.h", "#pragma once\n"}},
       0,
       ""},
      {"the views up to the commands",
       {{"db/views/vwentry.cpp", "#include \"db/views/view.h\"\n#include \"db/commands/dbsetup.h\"\n"},
        {"db/views/view.h", "#pragma once\n"},
        {"db/commands/dbsetup.h", "#pragma once\n"}},
       1,
       "db/views/vwentry.cpp:2: includes db/commands/dbsetup.h (db/commands/ is a higher floor than db/views/)"},
      {"the shared services up to the views",
       {{"db/services/dbpaint.cpp", "#include \"db/views/vwdraw.h\"\n"}, {"db/views/vwdraw.h", "#pragma once\n"}},
       1,
       "db/services/dbpaint.cpp:1: includes db/views/vwdraw.h (db/views/ is a higher floor than db/services/)"},
      {"the transfers up to the designer",
       {{"db/transfer/dbxtabedit.cpp", "#include \"db/design/vwdesign.h\"\n"}, {"db/design/vwdesign.h", "#pragma once\n"}},
       1,
       "db/transfer/dbxtabedit.cpp:1: includes db/design/vwdesign.h (db/design/ is a higher floor than db/transfer/)"},
      {"the database's storage up to the commands",
       {{"db/storage/dbsort.cpp", "#include \"db/storage/db.h\"\n#include \"db/commands/dbpaint.h\"\n"},
        {"db/storage/db.h", "#pragma once\n"},
        {"db/commands/dbpaint.h", "#pragma once\n"}},
       1,
       "db/storage/dbsort.cpp:2: includes db/commands/dbpaint.h (db/commands/ is a higher floor than db/storage/)"},
      {"the views up to the query",
       {{"db/views/vwfield.cpp", "#include \"db/query/dbquery.h\"\n"}, {"db/query/dbquery.h", "#pragma once\n"}},
       1,
       "db/views/vwfield.cpp:1: includes db/query/dbquery.h (db/query/ is a higher floor than db/views/)"},
      {"sideways between the query and the reports",
       {{"db/reports/rprun.cpp", "#include \"db/query/dbquery.h\"\n"}, {"db/query/dbquery.h", "#pragma once\n"}},
       1,
       "db/reports/rprun.cpp:1: includes db/query/dbquery.h (db/query/ is a folder on the same floor as db/reports/)"},
      {"the supervisor's, the language's and the spreadsheet files' floors: each includes those below it",
       {{"supervisor/prompts/popup.h", "#pragma once\n#include \"supervisor/menu/mnu.h\"\n"},
        {"supervisor/menu/mnu.h", "#pragma once\n"},
        {"supervisor/files/fileprompt.h", "#pragma once\n#include \"supervisor/prompts/popup.h\"\n"},
        {"supervisor/tables/overlay.h", "#pragma once\n#include \"supervisor/prompts/popup.h\"\n"},
        {"supervisor/loop/cmdmenu.cpp",
         "#include \"supervisor/files/fileprompt.h\"\n#include \"supervisor/tables/overlay.h\"\n"},
        {"supervisor/loop/super.h", "#pragma once\n"},
        {"supervisor/fti.cpp", "#include \"supervisor/loop/super.h\"\n"},
        {"lang/values/value.h", "#pragma once\n#include \"supervisor/loop/super.h\"\n"},
        {"lang/expr/eval.h", "#pragma once\n#include \"lang/values/value.h\"\n"},
        {"lang/functions/fn_text.cpp", "#include \"lang/expr/eval.h\"\n"},
        {"lang/commands/cmd.h", "#pragma once\n#include \"lang/expr/eval.h\"\n"},
        {"lang/menu/menulang.cpp", "#include \"lang/commands/cmd.h\"\n"},
        {"ss/files/sheet/files.h", "#pragma once\n#include \"lang/commands/cmd.h\"\n"},
        {"ss/files/exchange/foreign.cpp", "#include \"ss/files/sheet/files.h\"\n"},
        {"ss/files/print/ssprint.h", "#pragma once\n"},
        {"ss/files/graphs/graphcmd.cpp", "#include \"ss/files/print/ssprint.h\"\n"},
        {"ss/files/wsclose.cpp", "#include \"ss/files/print/ssprint.h\"\n#include \"ss/files/sheet/files.h\"\n"}},
       0,
       ""},
      {"the module hooks up to the file chooser",
       {{"supervisor/prompts/hooks.cpp",
         "#include \"supervisor/prompts/hooks.h\"\n#include \"supervisor/files/fileprompt.h\"\n"},
        {"supervisor/prompts/hooks.h", "#pragma once\n"},
        {"supervisor/files/fileprompt.h", "#pragma once\n"}},
       1,
       "supervisor/prompts/hooks.cpp:2: includes supervisor/files/fileprompt.h (supervisor/files/ is a higher floor "
       "than supervisor/prompts/)"},
      {"the loop up to the start-up",
       {{"supervisor/loop/super.cpp", "#include \"supervisor/fti.h\"\n"}, {"supervisor/fti.h", "#pragma once\n"}},
       1,
       "supervisor/loop/super.cpp:1: includes supervisor/fti.h (supervisor/ is a higher floor than supervisor/loop/)"},
      {"sideways between the help and the loop",
       {{"supervisor/help/helpview.cpp", "#include \"supervisor/loop/super.h\"\n"},
        {"supervisor/loop/super.h", "#pragma once\n"}},
       1,
       "supervisor/help/helpview.cpp:1: includes supervisor/loop/super.h (supervisor/loop/ is a folder on the same "
       "floor as supervisor/help/)"},
      {"the evaluator up to the function library",
       {{"lang/expr/eval.cpp", "#include \"lang/expr/eval.h\"\n#include \"lang/functions/fn_stats.h\"\n"},
        {"lang/expr/eval.h", "#pragma once\n"},
        {"lang/functions/fn_stats.h", "#pragma once\n"}},
       1,
       "lang/expr/eval.cpp:2: includes lang/functions/fn_stats.h (lang/functions/ is a higher floor than lang/expr/)"},
      {"the language's values up to the menu language",
       {{"lang/values/value.h", "#pragma once\n\n#include \"lang/menu/menulang.h\"\n"},
        {"lang/menu/menulang.h", "#pragma once\n"}},
       1,
       "lang/values/value.h:3: includes lang/menu/menulang.h (lang/menu/ is a higher floor than lang/values/)"},
      {"the exchange formats up to the graph definitions",
       {{"ss/files/exchange/foreign.cpp", "#include \"ss/files/graphs/graphdef.h\"\n"},
        {"ss/files/graphs/graphdef.h", "#pragma once\n"}},
       1,
       "ss/files/exchange/foreign.cpp:1: includes ss/files/graphs/graphdef.h (ss/files/graphs/ is a higher floor than "
       "ss/files/exchange/)"},
      {"sideways between the spreadsheet's printing and its exchange formats",
       {{"ss/files/print/ssprint.cpp", "#include \"ss/files/exchange/foreign.h\"\n"},
        {"ss/files/exchange/foreign.h", "#pragma once\n"}},
       1,
       "ss/files/print/ssprint.cpp:1: includes ss/files/exchange/foreign.h (ss/files/exchange/ is a folder on the same "
       "floor as ss/files/print/)"},
      {"the worksheet files up to closing",
       {{"ss/files/sheet/wsload.cpp", "#include \"ss/files/wsclose.h\"\n"}, {"ss/files/wsclose.h", "#pragma once\n"}},
       1,
       "ss/files/sheet/wsload.cpp:1: includes ss/files/wsclose.h (ss/files/ is a higher floor than ss/files/sheet/)"},
      {"a folder the table does not name",
       {{"newthing/a.cpp", "#include \"core/mem.h\"\n"}, {"core/mem.h", "#pragma once\n"}},
       1,
       "newthing/: a folder of program code the layer table does not name"},
      {"a file at the top of the language's folder, which has no floor of its own",
       {{"lang/newfn.cpp", "#include \"lang/values/value.h\"\n"}, {"lang/values/value.h", "#pragma once\n"}},
       1,
       "lang/: a folder of program code the layer table does not name"},
      {"tests, generated headers and missing files are not the program's",
       {{"tests/core/mem_test.cpp", "#include \"app/wiring.h\"\n"},
        {"app/wiring.h", "#pragma once\n"},
        {"core/mem.cpp", "#include \"msgids.h\"\n#include \"app/gone.h\"\n"}},
       0,
       ""},
  };
  for (const LayerCase& c : cases) {
    // The process id keeps test programs running at the same time out of each other's trees.
    // Within one process the path is the same for each case, so the folder has to be emptied
    // between cases.
    const fs::path root = fs::temp_directory_path() / ("korve-layers-" + std::to_string(getpid()));
    // Clears what an interrupted run with the same process id may have left, since a leftover file
    // would be judged as part of this case. A folder that does not exist is no error here.
    fs::remove_all(root);
    for (const auto& [path, text] : c.files) {
      // An ofstream does not make folders, so they come first. For a second file in the same
      // folder the call finds it in place and does nothing.
      fs::create_directories((root / path).parent_path());
      // The unnamed stream is closed at the end of the statement, so the text is written out
      // before the script reads it.
      std::ofstream(root / path) << text;
    }
    // Neither 0 nor 1, so a run that never sets the status cannot pass for an expected verdict.
    int status = -1;
    const std::string out = layersRun(root, &status);
    EXPECT_EQ(status, c.status) << c.what << "\n" << out;
    // A passing case is judged by its status alone; searching for the empty text would succeed on
    // any output.
    if (*c.says) {
      EXPECT_NE(out.find(c.says), std::string::npos) << c.what << "\n" << out;
    }
    // Reached after a failed check too, as EXPECT does not leave the loop; an ASSERT above would
    // leave the tree behind.
    fs::remove_all(root);
  }
}

// Judges the program's own sources, so an include that runs up or sideways, or a new folder of
// program code the table lacks, fails here. The script's output goes into the failure message to
// show where.
TEST(LayersCheck, TheProgramsIncludesRunDownTheFloors) {
  int status = -1;
  const std::string out = layersRun(KORVE_SOURCE_ROOT, &status);
  EXPECT_EQ(status, 0) << out;
}
