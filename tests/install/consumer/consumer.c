/* Makes an object file, reads a value back and prints it. */
#include <stdio.h>

#include "objstore/current_store.h"

int main(void) {
  char text[6144], kind[2];
  double number = 0;
  if (!_zq_ld_22("consumer")) return 1;
  _zq_ld_20("consumer", "Pump", "");
  _zq_ld_12("consumer", "Pump", "Power", 7.5);
  if (!_zq_ld_8("consumer", "Pump", "Power", text, kind, &number, "")) return 1;
  printf("%s %g\n", kind, number);
  return number == 7.5 ? 0 : 1;
}
