// NodeName: the name of a node of the directory tree. A CString in everything it is read as, which
// may also refer to characters it does not own: a name kept in the volume's node storage costs no
// block of its own, and is not released with the node. Internal to the file-system layer's
// nodes; everything else reads it as the CString it is.
//
// Assigning to it gives it characters of its own again, as a CString is given them. It is changed
// only through its own operations: through a plain CString* or CString& an assignment would
// release characters it does not own, and its other changes (+=, insert, remove) are not offered.
#ifndef ISO9660_NODENAME_H_
#define ISO9660_NODENAME_H_

#include "CString.h"

class NodeName : public TarnAPI::CString {
 public:
  NodeName() : borrowed_(false) {}
  ~NodeName() { Forget(); }
  NodeName(const NodeName&) = delete;

  NodeName& operator=(const NodeName& text) {
    return *this = static_cast<const TarnAPI::CString&>(text);
  }
  NodeName& operator=(const TarnAPI::CString& text) {
    if (&text == this) return *this;
    // Characters referred to outlive this name, so text may refer to them too.
    Forget();
    TarnAPI::CString::operator=(text);
    return *this;
  }
  NodeName& operator=(const char* text) {
    Forget();
    TarnAPI::CString::operator=(text);
    return *this;
  }

  // Makes this the null string; returns the old length.
  int reset() {
    const int old = length;
    Forget();
    TarnAPI::CString::reset();
    return old;
  }

  // Refers to text[0, length), which is followed by a zero byte and stays as it is for as long as
  // this name refers to it; nothing is copied.
  void Refer(const char* text, int length) {
    if (buffer != nullptr) reset();
    buffer = const_cast<char*>(text);  // never written through: no change is made in place
    this->length = length;
    borrowed_ = true;
  }

  // Whether the name holds characters of its own, which its destruction releases.
  bool OwnsCharacters() const { return !borrowed_ && buffer != nullptr; }

  void operator+=(const char*) = delete;
  int insert(int, const TarnAPI::CString&) = delete;
  int remove(int, int) = delete;

 private:
  // Lets go of characters referred to, leaving the null string; owned ones are left as they are.
  void Forget() {
    if (!borrowed_) return;
    buffer = nullptr;
    length = 0;
    borrowed_ = false;
  }

  bool borrowed_;  // buffer is referred to, not owned
};

#endif  // ISO9660_NODENAME_H_
