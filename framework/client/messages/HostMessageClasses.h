#pragma once
// The class objects of the host's persistent classes are globals of this static library;
// a program keeps them linked, so that every stored message can be read back, by calling
// this once before it registers its module's class objects.
void UseHostMessageClasses();
