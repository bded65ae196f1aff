// The engine exception: the base of every stream error (genIo.h).
//
// Thrown by value, caught by reference. The description is a static text that is never copied or
// freed; the call stack of the throw point is captured when the exception is constructed.
#pragma once

class TalunException
{
public:
  // Kinds of exception.
  enum
  {
    KIND_SAVE = 1, // output-stream error (IGenSave::SaveException)
    KIND_LOAD = 2, // input-stream error (IGenLoad::LoadException)
  };
  // Number of return addresses kept; unused entries hold all ones.
  static constexpr int STACK_DEPTH = 32;

  // Keeps the kind and the description pointer (a static text) and captures the caller's stack.
  TalunException(int kind, const char *description);
  TalunException(const TalunException &) = default;
  TalunException &operator=(const TalunException &) = default;
  virtual ~TalunException() = default;

  int excCode;                  // kind (KIND_SAVE or KIND_LOAD)
  const char *excDesc;          // the message (static text)
  void *callStack[STACK_DEPTH]; // captured return addresses, unused entries all ones
};
