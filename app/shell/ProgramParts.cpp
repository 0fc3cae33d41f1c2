/*
 * Builds the one ProgramParts on the first call and shares it by reference.
 */
#include "app/shell/ProgramParts.h"

ProgramParts& GetProgramParts()
{
    static ProgramParts parts;
    return parts;
}
