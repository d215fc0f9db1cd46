// The setup program: one wizard form, run until it closes.
#include "app/FormMain.h"
#include "platform/vcl/Forms.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  Application->Initialize();
  Application->MainFormOnTaskBar = true;
  Application->CreateForm(Form2);
  Application->Run();
  return 0;
}
