-- The ERP's dictionary: companies, users and their permissions. The service's own tables come
-- from the schema scripts of sql/, which the demo builder runs first.
CREATE TABLE Empresa (
  IdEmpresa INT PRIMARY KEY,
  NombreEmpresa VARCHAR(60) NOT NULL,
  NombreBD VARCHAR(60) NOT NULL,
  Habilita CHAR(1) NOT NULL DEFAULT 'S'
);

CREATE TABLE Usuario (
  IDUsuario INT PRIMARY KEY,
  NombreUsuario VARCHAR(30) NOT NULL,
  NotificationMail VARCHAR(100) NULL
);

CREATE TABLE Permiso (
  IDUsuario INT NOT NULL,
  IDEmpresa INT NOT NULL,
  PRIMARY KEY (IDUsuario, IDEmpresa)
);

INSERT INTO Empresa (IdEmpresa, NombreEmpresa, NombreBD, Habilita) VALUES
  (1, 'Empresa Demo S.A.', 'DEMO', 'S'),
  (2, 'Empresa Inhabilitada', 'VIEJA', 'N');

INSERT INTO Usuario (IDUsuario, NombreUsuario, NotificationMail) VALUES
  (1, 'SUPERVISOR', 'supervisor@demo.example'),
  (2, 'VENDEDOR', NULL);

INSERT INTO Permiso (IDUsuario, IDEmpresa) VALUES (1, 1), (2, 1);

UPDATE OVGateDB_Param SET puerto_https = 3000 WHERE id = 1;
