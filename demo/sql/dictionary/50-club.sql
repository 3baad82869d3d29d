-- The users' full names, which the club's collector list shows.
ALTER TABLE Usuario ADD NombreCompleto VARCHAR(60) NULL;
UPDATE Usuario SET NombreCompleto = 'Supervisor del sistema' WHERE NombreUsuario = 'SUPERVISOR';
UPDATE Usuario SET NombreCompleto = 'Carlos Gómez' WHERE NombreUsuario = 'VENDEDOR';
