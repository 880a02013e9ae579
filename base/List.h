// List<T>: the abstract ordered list. Lists of pointers never delete what their elements point
// to. Out-of-range indexes and missing elements yield the zero value of T (null for pointers);
// nothing is reported.
#ifndef ISO9660_LIST_H_
#define ISO9660_LIST_H_

template <typename T>
class List {
 public:
  virtual ~List() {}
  // Appends element at the end.
  virtual void add(T element) = 0;
  // Removes and returns the element at index; the zero value of T when index is out of range.
  virtual T removeAt(int index) = 0;
  // Removes the first element equal to `element` and returns it; the zero value of T when there
  // is none.
  virtual T remove(T element) = 0;
  // The element at index; the zero value of T when index is out of range.
  virtual T get(int index) const = 0;
  virtual bool isEmpty() const = 0;
  virtual int size() const = 0;
  virtual bool hasElement(T element) const = 0;
};

#endif  // ISO9660_LIST_H_
