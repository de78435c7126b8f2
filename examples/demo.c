/* A walk through the current store from C: make an object file, fill it,
 * commit it, forget everything, load it again and read it back. */
#include <stdio.h>
#include <string.h>

#include "objstore/current_store.h"
#include "tulvex32/container.h"

static void show(const char* object, const char* slot, const char* mode) {
  char text[6144];
  char kind[2];
  double number = 1e38; /* a type read leaves the number as it was */
  if (_zq_ld_8("demo", object, slot, text, kind, &number, mode)) {
    printf("  %-8s %-10s %-8s kind '%s'", object, slot, *mode ? mode : "direct", kind);
    if (number != 1e38) printf("  number %g", number);
    if (*text) {
      printf("  text \"");
      for (const char* p = text; *p; ++p) fputs(*p == '\n' ? "\\n" : (char[]){*p, 0}, stdout);
      printf("\"");
    }
    printf("\n");
  } else {
    printf("  %-8s %-10s %-8s no value (error %d)\n", object, slot, *mode ? mode : "direct", _zq_ld_55());
  }
}

int main(void) {
  double width = 2.5;
  _zq_ld_22("demo");                        /* make the object file demo.wfz */
  _zq_ld_20("demo", "Machine", "");
  _zq_ld_12("demo", "Machine", "Power", 7.5);
  _zq_ld_13("demo", "Machine", "Maker", "Acme");
  _zq_ld_20("demo", "Pump", "Machine");     /* Pump's parent is Machine */
  _zq_ld_15("demo", "Pump", "Width", "", &width, "f");
  _zq_ld_14("demo", "Pump", "Ports", "inlet");
  _zq_ld_14("demo", "Pump", "Ports", "outlet");
  _zq_ld_21("demo", "Pump", "Spare");       /* a slot without value */

  if (!l_obj_commit(0)) {
    fprintf(stderr, "commit failed\n");
    return 1;
  }
  ftRelease(); /* forget every loaded container */

  char names[6144];
  if (_zq_ld_5("demo", names, sizeof names)) {
    for (char* p = names; (p = strchr(p, '\n')) != NULL;) *p = ' ';
    printf("objects after reload: %s\n", names);
  }
  char slot[128];
  printf("slots of Pump, walked in name order:\n");
  for (int ok = _zq_ld_28("demo", "Pump", slot); ok; ok = _zq_ld_29("demo", "Pump", slot)) printf("  %s\n", slot);

  printf("read back:\n");
  show("Pump", "type", "");
  show("Pump", "Width", "");
  show("Pump", "Ports", "");
  show("Pump", "Spare", "");
  show("Pump", "Power", "");
  show("Pump", "Power", "inherit");
  show("Pump", "Maker", "inherit");
  return 0;
}
