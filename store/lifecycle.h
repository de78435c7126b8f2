#pragma once
// Whole object files and container files of the current store: presence,
// making, emptying, deleting and copying object files, copying objects,
// commit and reload.
namespace objstore::current {

bool object_file_has_catalogue(const char* file);
bool container_holds_object_file(const char* file);
int make_empty_object_file(const char* file);
int delete_object_file(const char* file);
void copy_object_file(const char* from, const char* to);
int copy_object(const char* from, const char* object, const char* to, const char* new_object);

int commit_object_file(const char* file);
int commit_all();
int reload_object_file(const char* file);
int reload_working_directory();

}  // namespace objstore::current
